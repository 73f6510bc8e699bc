#include "dictation/TextInserter.h"

#include "platform/AppIdentity.h"
#include "platform/MainThread.h"
#include "platform/linux/X11Workspace.h"
#include "settings/PromptMode.h"
#include "settings/SafeText.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace talvoren {

TextInserter::TextInserter(Clipboard& clipboard, SyntheticKeys& keys, std::function<Target()> target,
                           Schedule schedule, Pause pause, std::function<qint64()> focusedProgram)
    : m_clipboard(clipboard), m_keys(keys), m_target(std::move(target)),
      m_focusedProgram(std::move(focusedProgram)), m_schedule(std::move(schedule)),
      m_pause(std::move(pause)) {
    if (!m_schedule) {
        m_schedule = [](int delayMs, std::function<void()> step) {
            QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(step));
        };
    }
    if (!m_pause) m_pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TextInserter& TextInserter::shared() {
    static TextInserter inserter(
        Clipboards::system(), SyntheticKeyboards::system(),
        [] {
            X11Workspace& workspace = X11Workspace::shared();
            const auto window = workspace.activeWindow();
            if (window && AppIdentity::pastesSelectionOnly(window->wmInstance, window->wmClass))
                return Target::selectionTerminal;
            const auto app = workspace.frontmostApplication();
            return app && PromptMode::terminals().contains(app->bundleIdentifier) ? Target::terminal
                                                                                  : Target::application;
        },
        {}, {},
        [] {
            const auto window = X11Workspace::shared().activeWindow();
            return window ? window->pid : qint64(0);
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

QString TextInserter::insertable(const QString& text, Target target) {
    const QString clean = SafeText::clean(text);
    if (target == Target::application) return clean;
    QString out;
    out.reserve(clean.size());
    bool inBreak = false;
    for (const QChar c : clean) {
        if (c == QLatin1Char('\n')) {
            if (!inBreak) out += QLatin1Char(' ');
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return out;
}

TextInserter::Target TextInserter::currentTarget() const {
    return m_target ? m_target() : Target::application;
}

QString TextInserter::typed(const QString& text) const {
    return insertable(text, m_keys.isAvailable() ? currentTarget() : Target::application);
}

bool TextInserter::insert(const QString& raw, std::function<bool()> verify, Failed onFailed, Late onLate) {
    const bool available = m_keys.isAvailable();
    const Target target = available ? currentTarget() : Target::application;
    const QString text = insertable(raw, target);
    const ClipboardSnapshot snapshot =
        borrow(m_borrowed.snapshot, m_clipboard.changeCount() == m_borrowed.ownChangeCount,
               [this] { return m_clipboard.snapshot(); });
    m_clipboard.writeText(text, true);
    const qint64 written = m_clipboard.changeCount();
    m_borrowed = {snapshot, written};

    if (!available) return false;
    std::optional<ClipboardSnapshot> selection;
    qint64 selected = -1;
    if (target == Target::selectionTerminal) {
        selection = borrow(m_borrowedSelection.snapshot,
                           m_clipboard.selectionChangeCount() == m_borrowedSelection.ownChangeCount,
                           [this] { return m_clipboard.selectionSnapshot(); });
        m_clipboard.writeSelectionText(text);
        selected = m_clipboard.selectionChangeCount();
        m_borrowedSelection = {selection, selected};
    }
    auto paste = std::make_shared<Paste>(
        Paste{written, snapshot, selected, selection, std::move(verify), std::move(onFailed),
              std::move(onLate), m_clipboard.requestCount(), m_clipboard.selectionRequestCount(), -1,
              m_focusedProgram ? m_focusedProgram() : 0});
    if (target == Target::selectionTerminal)
        m_keys.send({KeyStroke{KeyStroke::Key::insert, false, true}});
    else
        m_keys.send({KeyStroke{KeyStroke::Key::v, true, target == Target::terminal}});

    m_schedule(verifyDelayMs, [this, paste] { check(paste, verifyDelayMs); });
    return true;
}

void TextInserter::leaveOnClipboard(const QString& text) {
    m_clipboard.writeText(text, false);
    m_borrowed = {};
}

void TextInserter::check(std::shared_ptr<Paste> paste, int atMs) {
    const auto again = [this, paste, atMs] {
        m_schedule(verifyRetryMs, [this, paste, atMs] { check(paste, atMs + verifyRetryMs); });
    };
    // Once someone else wrote where the paste reads from, its fetch is no longer ours to see:
    // the field alone tells.
    const bool stillOurs = paste->selection ? m_clipboard.selectionChangeCount() == paste->selected
                                            : m_clipboard.changeCount() == paste->written;
    if (paste->servedAtMs < 0 &&
        (m_clipboard.requestCount() != paste->requests ||
         m_clipboard.selectionRequestCount() != paste->selectionRequests || !stillOurs))
        paste->servedAtMs = atMs;
    if (paste->servedAtMs < 0) {
        if (atMs + verifyRetryMs <= servedLastMs) return again();
        refuse(paste, false, atMs);
        return;
    }
    if (paste->verify && !paste->verify()) {
        // The text lands once it is fetched; a late fetch gets the same time to show it.
        const int lastMs = std::max(verifyLastMs, paste->servedAtMs + verifyLastMs - verifyDelayMs);
        if (atMs + verifyRetryMs <= lastMs) return again();
        refuse(paste, true, atMs);
        return;
    }
    m_schedule(restoreDelayMs, [this, paste] { giveBack(*paste); });
}

void TextInserter::giveBack(const Paste& paste) {
    restoreStep(paste.written, paste.snapshot);
    if (paste.selection) giveSelectionBack(paste.selected, *paste.selection);
}

void TextInserter::refuse(std::shared_ptr<Paste> paste, bool served, int atMs) {
    if (served) {
        // A refused paste leaves its text on the clipboard for the user to paste by hand (the
        // caller says so); it is theirs now, and no later restore takes it. The selection was
        // only lent for the paste.
        if (m_clipboard.changeCount() == paste->written) m_borrowed = {};
        if (paste->selection) giveSelectionBack(paste->selected, *paste->selection);
    } else {
        // A program that never fetched the text may still paste when it wakes: it finds the
        // dictation, not the user's own contents, which stay borrowed until it does.
        m_schedule(verifyRetryMs, [this, paste, atMs] { watchLate(paste, atMs + verifyRetryMs); });
    }
    if (paste->onFailed) paste->onFailed(served);
}

void TextInserter::watchLate(std::shared_ptr<Paste> paste, int atMs) {
    const bool clipboardOurs = m_clipboard.changeCount() == paste->written;
    const bool selectionOurs = paste->selection && m_clipboard.selectionChangeCount() == paste->selected;
    // Only a fetch of text we still offer is the sleeping program's paste.
    const bool fetched = (clipboardOurs && m_clipboard.requestCount() != paste->requests) ||
                         (selectionOurs && m_clipboard.selectionRequestCount() != paste->selectionRequests);
    if (fetched) {
        const qint64 focused = m_focusedProgram ? m_focusedProgram() : 0;
        // Not the sleeping program: the user pastes the text by hand elsewhere, as told to.
        if (paste->program != 0 && focused != 0 && focused != paste->program) {
            if (clipboardOurs) m_borrowed = {};
            if (selectionOurs) m_borrowedSelection = {};
            return;
        }
        if (paste->onLate) paste->onLate();
        m_schedule(restoreDelayMs, [this, paste] { giveBack(*paste); });
        return;
    }
    if ((clipboardOurs || selectionOurs) && atMs + verifyRetryMs <= lateLastMs) {
        m_schedule(verifyRetryMs, [this, paste, atMs] { watchLate(paste, atMs + verifyRetryMs); });
        return;
    }
    // Given back where our text still stands; what the user or a newer take wrote stays.
    giveBack(*paste);
}

void TextInserter::giveSelectionBackAfterEdit(const ClipboardSnapshot& snapshot, const QString& taken) {
    m_schedule(restoreDelayMs,
               [this, snapshot, taken] { checkSelectionAfterEdit(snapshot, taken, restoreDelayMs); });
}

void TextInserter::checkSelectionAfterEdit(const ClipboardSnapshot& snapshot, const QString& taken,
                                           int atMs) {
    const std::optional<QString> now = m_clipboard.selectionText();
    const bool claimedForEdit = !now || now->trimmed().isEmpty() || now->trimmed() == taken.trimmed();
    if (claimedForEdit && m_clipboard.selectionSnapshot() != snapshot) {
        m_clipboard.restoreSelection(snapshot);
        m_borrowedSelection = {};
    }
    // Looked at again: a program that claims the selection late would take it back from the user.
    if (atMs + restoreDelayMs <= editSelectionLastMs)
        m_schedule(restoreDelayMs, [this, snapshot, taken, atMs] {
            checkSelectionAfterEdit(snapshot, taken, atMs + restoreDelayMs);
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
