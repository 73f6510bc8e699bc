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
                           Schedule schedule, Pause pause, std::function<Focused()> focused,
                           WindowOf windowOf)
    : m_clipboard(clipboard), m_keys(keys), m_target(std::move(target)), m_focused(std::move(focused)),
      m_windowOf(std::move(windowOf)), m_schedule(std::move(schedule)), m_pause(std::move(pause)) {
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
            if (!window) return Focused{};
            return Focused{window->pid, window->window,
                           AppIdentity::pastesFormatsReadAhead(window->wmInstance, window->wmClass)};
        },
        [](quint64 window, const Focused& focused) {
            // A request that names no window cannot be told apart: it counts.
            if (window == 0) return true;
            X11Workspace::ActiveWindow program;
            program.window = focused.window;
            program.pid = focused.program;
            return X11Workspace::shared().isWindowOf(window, program);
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

TextInserter::Focused TextInserter::focusedNow() const {
    return m_focused ? m_focused() : Focused{};
}

bool TextInserter::insert(const QString& raw, Verify verify, Failed onFailed, Late onLate, Landed onLanded) {
    const bool available = m_keys.isAvailable();
    const Target target = available ? currentTarget() : Target::application;
    const QString text = insertable(raw, target);
    const ClipboardSnapshot snapshot =
        borrow(m_borrowed.snapshot, m_clipboard.changeCount() == m_borrowed.ownChangeCount,
               [this] { return m_clipboard.snapshot(); });
    m_clipboard.writeText(text, true);
    ++m_writes;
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
        ++m_selectionWrites;
        selected = m_clipboard.selectionChangeCount();
        m_borrowedSelection = {selection, selected};
    }
    auto paste = std::make_shared<Paste>();
    paste->written = written;
    paste->write = m_writes;
    paste->selectionWrite = m_selectionWrites;
    paste->snapshot = snapshot;
    paste->selected = selected;
    paste->selection = selection;
    paste->verify = std::move(verify);
    paste->onFailed = std::move(onFailed);
    paste->onLate = std::move(onLate);
    paste->onLanded = std::move(onLanded);
    paste->focused = focusedNow();
    paste->keys = target == Target::selectionTerminal
                      ? KeyStroke{KeyStroke::Key::insert, false, true}
                      : KeyStroke{KeyStroke::Key::v, true, target == Target::terminal};
    if (paste->focused.readsFormatsAhead && !paste->selection)
        m_schedule(0, [this, paste] { awaitFormats(paste, 0); });
    else
        sendKeys(paste);
    return true;
}

void TextInserter::awaitFormats(std::shared_ptr<Paste> paste, int atMs) {
    // Its question is answered as it is read, before this step runs: the answer reaches the
    // program before the keys do.
    const QList<ClipboardRequester> asked = m_clipboard.requesters();
    const bool askedFormats = std::any_of(asked.begin(), asked.end(), [&](const ClipboardRequester& r) {
        return r.formatRequests > 0 && (!m_windowOf || m_windowOf(r.window, paste->focused));
    });
    // Someone else wrote meanwhile: there is nothing of ours left to paste for.
    if (!askedFormats && m_clipboard.changeCount() == paste->written &&
        atMs + formatsPollMs <= formatsWaitLastMs) {
        m_schedule(formatsPollMs, [this, paste, atMs] { awaitFormats(paste, atMs + formatsPollMs); });
        return;
    }
    sendKeys(paste);
}

void TextInserter::sendKeys(std::shared_ptr<Paste> paste) {
    m_keys.send({paste->keys});
    m_schedule(firstCheckMs, [this, paste] { check(paste, firstCheckMs); });
}

void TextInserter::leaveOnClipboard(const QString& text) {
    m_clipboard.writeText(text, false);
    ++m_writes;
    m_borrowed = {};
}

bool TextInserter::fetchedBy(const Paste& paste, const Focused& program) const {
    const auto asked = [&](const QList<ClipboardRequester>& requesters) {
        return std::any_of(requesters.begin(), requesters.end(), [&](const ClipboardRequester& r) {
            return r.contentRequests > 0 && (!m_windowOf || m_windowOf(r.window, program));
        });
    };
    // The requests are for the text we wrote last: the paste's, until we write another. One made
    // before someone else wrote over it still was for the paste's text.
    return (m_writes == paste.write && asked(m_clipboard.requesters())) ||
           (paste.selection && m_selectionWrites == paste.selectionWrite &&
            asked(m_clipboard.selectionRequesters()));
}

void TextInserter::check(std::shared_ptr<Paste> paste, int atMs) {
    const int nextMs = atMs < verifyDelayMs ? atMs + earlyCheckMs : atMs + verifyRetryMs;
    const auto again = [this, paste, atMs, nextMs] {
        m_schedule(nextMs - atMs, [this, paste, nextMs] { check(paste, nextMs); });
    };
    // Once someone else wrote where the paste reads from, its fetch is no longer ours to see:
    // the field alone tells. So it does in a box of our own, which Qt fills from its own copy of
    // the text without asking anyone for it.
    const bool stillOurs = paste->selection ? m_clipboard.selectionChangeCount() == paste->selected
                                            : m_clipboard.changeCount() == paste->written;
    const bool ownProcess = paste->focused.program == QCoreApplication::applicationPid();
    if (paste->servedAtMs < 0 && (ownProcess || !stillOurs || fetchedBy(*paste, paste->focused)))
        paste->servedAtMs = atMs;
    if (paste->servedAtMs < 0) {
        if (nextMs <= servedLastMs) return again();
        refuse(paste, false, atMs);
        return;
    }
    if (paste->verify && paste->verify() == false) {
        // The text lands once it is fetched; a late fetch gets the same time to show it.
        const int lastMs = std::max(verifyLastMs, paste->servedAtMs + verifyLastMs - verifyDelayMs);
        if (nextMs <= lastMs) return again();
        refuse(paste, true, atMs);
        return;
    }
    if (paste->onLanded) paste->onLanded();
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
        paste->theirs = true;
        if (m_clipboard.changeCount() == paste->written) m_borrowed = {};
        if (paste->selection) giveSelectionBack(paste->selected, *paste->selection);
    }
    // A program that never fetched the text may still paste when it wakes: it finds the
    // dictation, not the user's own contents, which stay borrowed until it does. One that
    // fetched it may still show it.
    m_schedule(verifyRetryMs, [this, paste, atMs] { watchLate(paste, atMs + verifyRetryMs); });
    if (paste->onFailed) paste->onFailed(served);
}

void TextInserter::watchLate(std::shared_ptr<Paste> paste, int atMs) {
    const Focused now = focusedNow();
    const bool elsewhere = (now.program != 0 || now.window != 0) && now.program != paste->focused.program &&
                           now.window != paste->focused.window;
    // Another program focused since fetches it: the user pastes the text by hand there, as told to.
    if (elsewhere && fetchedBy(*paste, now)) {
        if (m_clipboard.changeCount() == paste->written) m_borrowed = {};
        if (paste->selection && m_clipboard.selectionChangeCount() == paste->selected)
            m_borrowedSelection = {};
        return;
    }
    if (paste->servedAtMs < 0 && fetchedBy(*paste, paste->focused)) {
        // It woke and took what it was sent: the user's contents come back.
        paste->servedAtMs = atMs;
        m_schedule(restoreDelayMs, [this, paste] { giveBack(*paste); });
    }
    // Only the field can tell: a program fetches the clipboard on its own as it wakes, and one
    // whose field cannot be read may or may not have pasted what it fetched. A stopped program's
    // field is not asked, which would cost the wait for its answer each time.
    if (paste->servedAtMs >= 0 && paste->verify && X11Workspace::processRuns(paste->focused.program) &&
        paste->verify() == true) {
        if (paste->onLate) paste->onLate();
        if (paste->theirs) m_schedule(restoreDelayMs, [this, paste] { giveBack(*paste); });
        return;
    }
    if (atMs + verifyRetryMs <= lateLastMs) {
        m_schedule(verifyRetryMs, [this, paste, atMs] { watchLate(paste, atMs + verifyRetryMs); });
        return;
    }
    // Given back where our text still stands; what the user or a newer take wrote stays, and so
    // does a text the user was told to paste by hand.
    if (!paste->theirs) giveBack(*paste);
}

void TextInserter::giveBackNow() {
    if (m_borrowed.snapshot && m_clipboard.changeCount() == m_borrowed.ownChangeCount)
        restoreStep(m_borrowed.ownChangeCount, *m_borrowed.snapshot);
    if (m_borrowedSelection.snapshot &&
        m_clipboard.selectionChangeCount() == m_borrowedSelection.ownChangeCount)
        giveSelectionBack(m_borrowedSelection.ownChangeCount, *m_borrowedSelection.snapshot);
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
