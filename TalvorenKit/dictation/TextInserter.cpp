#include "dictation/TextInserter.h"

#include "platform/AppIdentity.h"
#include "platform/MainThread.h"
#include "platform/linux/X11Workspace.h"
#include "settings/PromptMode.h"
#include "settings/SafeText.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <thread>

namespace talvoren {

TextInserter::TextInserter(Clipboard& clipboard, SyntheticKeys& keys, std::function<Target()> target,
                           Schedule schedule, Pause pause)
    : m_clipboard(clipboard), m_keys(keys), m_target(std::move(target)), m_schedule(std::move(schedule)),
      m_pause(std::move(pause)) {
    if (!m_schedule) {
        m_schedule = [](int delayMs, std::function<void()> step) {
            QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(step));
        };
    }
    if (!m_pause) m_pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TextInserter& TextInserter::shared() {
    static TextInserter inserter(Clipboards::system(), SyntheticKeyboards::system(), [] {
        X11Workspace& workspace = X11Workspace::shared();
        const auto window = workspace.activeWindow();
        if (window && AppIdentity::pastesSelectionOnly(window->wmInstance, window->wmClass))
            return Target::selectionTerminal;
        const auto app = workspace.frontmostApplication();
        return app && PromptMode::terminals().contains(app->bundleIdentifier) ? Target::terminal
                                                                              : Target::application;
    });
    return inserter;
}

namespace {

// What to keep for giving back: while the text we wrote last is still there, the user's contents
// are the ones borrowed then.
template <typename Read>
ClipboardSnapshot borrow(const std::optional<ClipboardSnapshot>& borrowed, bool stillOurs, Read read) {
    return borrowed && stillOurs ? *borrowed : read();
}

} // namespace

QString TextInserter::insertable(const QString& text) {
    return SafeText::clean(text);
}

bool TextInserter::insert(const QString& raw, std::function<bool()> verify, std::function<void()> onFailed) {
    const QString text = insertable(raw);
    const ClipboardSnapshot snapshot =
        borrow(m_borrowed.snapshot, m_clipboard.changeCount() == m_borrowed.ownChangeCount,
               [this] { return m_clipboard.snapshot(); });
    m_clipboard.writeText(text, true);
    const qint64 written = m_clipboard.changeCount();
    m_borrowed = {snapshot, written};

    if (!m_keys.isAvailable()) return false;
    const Target target = m_target ? m_target() : Target::application;
    std::optional<ClipboardSnapshot> selection;
    qint64 selected = -1;
    if (target == Target::selectionTerminal) {
        selection = borrow(m_borrowedSelection.snapshot,
                           m_clipboard.selectionChangeCount() == m_borrowedSelection.ownChangeCount,
                           [this] { return m_clipboard.selectionSnapshot(); });
        m_clipboard.writeSelectionText(text);
        selected = m_clipboard.selectionChangeCount();
        m_borrowedSelection = {selection, selected};
        m_keys.send({KeyStroke{KeyStroke::Key::insert, false, true}});
    } else {
        m_keys.send({KeyStroke{KeyStroke::Key::v, true, target == Target::terminal}});
    }

    auto paste = std::make_shared<const Paste>(
        Paste{written, snapshot, selected, selection, std::move(verify), std::move(onFailed)});
    m_schedule(verifyDelayMs, [this, paste] { check(paste, verifyDelayMs); });
    return true;
}

void TextInserter::leaveOnClipboard(const QString& text) {
    m_clipboard.writeText(text, false);
    m_borrowed = {};
}

void TextInserter::check(std::shared_ptr<const Paste> paste, int atMs) {
    if (paste->verify && !paste->verify()) {
        if (atMs + verifyRetryMs <= verifyLastMs) {
            m_schedule(verifyRetryMs, [this, paste, atMs] { check(paste, atMs + verifyRetryMs); });
            return;
        }
        // A refused paste leaves its text on the clipboard for the user to paste by hand (the
        // caller says so); it is theirs now, and no later restore takes it. The selection was
        // only lent for the paste.
        if (m_clipboard.changeCount() == paste->written) m_borrowed = {};
        if (paste->selection) giveSelectionBack(paste->selected, *paste->selection);
        if (paste->onFailed) paste->onFailed();
        return;
    }
    m_schedule(restoreDelayMs, [this, paste] {
        restoreStep(paste->written, paste->snapshot);
        if (paste->selection) giveSelectionBack(paste->selected, *paste->selection);
    });
}

void TextInserter::restoreStep(qint64 changeCount, const ClipboardSnapshot& snapshot) {
    const qint64 now = m_clipboard.changeCount();
    // A newer insertion wrote after us: its own restore brings the user's contents back.
    if (now != changeCount) {
        if (now != m_borrowed.ownChangeCount) m_borrowed = {}; // someone else wrote; theirs stays
        return;
    }
    m_clipboard.restore(snapshot);
    m_borrowed = {};
}

void TextInserter::giveSelectionBack(qint64 changeCount, const ClipboardSnapshot& snapshot) {
    const qint64 now = m_clipboard.selectionChangeCount();
    // Text the user selected since, or a newer insertion's, stays.
    if (now != changeCount) {
        if (now != m_borrowedSelection.ownChangeCount) m_borrowedSelection = {};
        return;
    }
    m_clipboard.restoreSelection(snapshot);
    m_borrowedSelection = {};
}

std::optional<QString> TextInserter::copySelection() {
    bool available = false;
    Target target = Target::application;
    std::optional<QString> primary;
    MainThread::run([&] {
        available = m_keys.isAvailable();
        target = m_target ? m_target() : Target::application;
        if (available && target != Target::application) primary = m_clipboard.selectionText();
    });
    if (!available) return std::nullopt;
    // Ctrl+C would interrupt the terminal's program; what is selected there is in the selection.
    if (primary && !primary->isEmpty()) return primary;
    // Nothing else would copy there: even Ctrl+Shift+C reaches the program as Ctrl+C.
    if (target == Target::selectionTerminal) return std::nullopt;
    const bool terminal = target == Target::terminal;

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
