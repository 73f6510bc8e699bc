#include "dictation/TextInserter.h"

#include "platform/MainThread.h"
#include "platform/Workspace.h"
#include "settings/PromptMode.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <thread>

namespace talvoren {

TextInserter::TextInserter(Clipboard& clipboard, SyntheticKeys& keys, std::function<bool()> targetIsTerminal,
                           Schedule schedule, Pause pause)
    : m_clipboard(clipboard), m_keys(keys), m_targetIsTerminal(std::move(targetIsTerminal)),
      m_schedule(std::move(schedule)), m_pause(std::move(pause)) {
    if (!m_schedule) {
        m_schedule = [](int delayMs, std::function<void()> step) {
            QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(step));
        };
    }
    if (!m_pause) m_pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TextInserter& TextInserter::shared() {
    static TextInserter inserter(Clipboards::system(), SyntheticKeyboards::system(), [] {
        const auto app = Workspaces::system().frontmostApplication();
        return app && PromptMode::terminals().contains(app->bundleIdentifier);
    });
    return inserter;
}

bool TextInserter::insert(const QString& text, std::function<bool()> verify, std::function<void()> onFailed) {
    // While the clipboard still holds our last text, the user's own contents are the ones that
    // insertion borrowed, not what is on the clipboard now.
    const bool stillOurs = m_borrowed && m_clipboard.changeCount() == m_ownChangeCount;
    const ClipboardSnapshot snapshot = stillOurs ? *m_borrowed : m_clipboard.snapshot();
    m_clipboard.writeText(text, true);
    m_ownChangeCount = m_clipboard.changeCount();
    m_borrowed = snapshot;

    if (!m_keys.isAvailable()) return false;
    const bool terminal = m_targetIsTerminal && m_targetIsTerminal();
    const qint64 written = m_ownChangeCount;
    m_keys.send({KeyStroke{KeyStroke::Key::v, true, terminal}});

    m_schedule(verifyDelayMs,
               [this, written, snapshot, verify = std::move(verify), onFailed = std::move(onFailed)] {
                   if (verify && !verify()) {
                       // A refused paste leaves its text on the clipboard for the user to paste by
                       // hand (the caller says so); it is theirs now, and no later restore takes it.
                       if (m_clipboard.changeCount() == written) {
                           m_borrowed.reset();
                           m_ownChangeCount = -1;
                       }
                       if (onFailed) onFailed();
                       return;
                   }
                   m_schedule(restoreDelayMs, [this, written, snapshot] { restoreStep(written, snapshot); });
               });
    return true;
}

void TextInserter::restoreStep(qint64 changeCount, const ClipboardSnapshot& snapshot) {
    const qint64 now = m_clipboard.changeCount();
    // A newer insertion wrote after us: its own restore brings the user's contents back.
    if (now != changeCount) {
        if (now != m_ownChangeCount) m_borrowed.reset(); // someone else wrote; theirs stays
        return;
    }
    m_clipboard.restore(snapshot);
    m_borrowed.reset();
    m_ownChangeCount = -1;
}

std::optional<QString> TextInserter::copySelection() {
    bool available = false;
    bool terminal = false;
    std::optional<QString> primary;
    MainThread::run([&] {
        available = m_keys.isAvailable();
        terminal = m_targetIsTerminal && m_targetIsTerminal();
        if (available && terminal) primary = m_clipboard.selectionText();
    });
    if (!available) return std::nullopt;
    // Ctrl+C would interrupt the terminal's program; what is selected there is in the selection.
    if (primary && !primary->isEmpty()) return primary;

    ClipboardSnapshot snapshot;
    qint64 before = 0;
    MainThread::run([&] {
        snapshot = m_clipboard.snapshot();
        before = m_clipboard.changeCount();
        m_keys.send({KeyStroke{KeyStroke::Key::c, true, terminal}});
    });
    bool changed = false;
    for (int round = 0; round < copyPolls && !changed; ++round) {
        m_pause(copyPollMs);
        MainThread::run([&] { changed = m_clipboard.changeCount() != before; });
    }
    if (!changed) return std::nullopt;
    std::optional<QString> text;
    MainThread::run([&] {
        text = m_clipboard.text();
        m_clipboard.restore(snapshot);
    });
    return text;
}

bool TextInserter::deleteBackward(int count) {
    if (count <= 0) return false;
    QList<KeyStroke> strokes;
    strokes.reserve(count);
    for (int i = 0; i < count; ++i)
        strokes << KeyStroke{KeyStroke::Key::backspace, false, false};
    return m_keys.send(strokes);
}

} // namespace talvoren
