#pragma once

#include "platform/Clipboard.h"
#include "platform/SyntheticKeys.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

// Types text into the focused application through the clipboard and a synthetic paste, and
// reads that application's selection through a synthetic copy. The user's clipboard is only
// borrowed: what it held is put back afterwards, unless someone else has written to it since.
//
// insert() and deleteBackward() run on the main thread; copySelection() blocks and runs beside
// it, since it waits for the other application to answer.
class TextInserter {
public:
    // Runs `step` on the main thread `delayMs` from now.
    using Schedule = std::function<void(int delayMs, std::function<void()> step)>;
    // Blocks the calling thread (never the main one) for `ms`.
    using Pause = std::function<void(int ms)>;

    // The first look whether the paste went in, and the pace of the looks until 0.45 s: a paste
    // that lands at once is told at once.
    static constexpr int firstCheckMs = 50;
    static constexpr int earlyCheckMs = 50;
    static constexpr int verifyDelayMs = 450;
    // A paste not seen by 0.45 s is looked for again: a busy machine, a slow app or a slow
    // accessibility read can land it well after that, and judging it refused then keeps the
    // user's clipboard from them. A quarter second apart is a cheap read of the field; by 1.45 s
    // a paste that has not landed is not coming, and the user is waiting to be told.
    static constexpr int verifyRetryMs = 250;
    static constexpr int verifyLastMs = 1450;
    static constexpr int restoreDelayMs = 250;
    // The focused program fetches the pasted text from us when it gets to the paste keys; until it
    // has, the clipboard is not given back, or a slow program would paste the user's own contents.
    // One that has not asked by 5 s is not taking it.
    static constexpr int servedLastMs = 5000;
    // A program that wakes after that still pastes what it was sent, from us, as long as we hold
    // the clipboard: it is watched for so long, and then the user's contents come back.
    static constexpr int lateLastMs = 30000;
    // A program that reads the clipboard's formats as it changes hands asks within a turn of its
    // event loop; one that has not asked by 2 s gets the keys anyway.
    static constexpr int formatsWaitLastMs = 2000;
    static constexpr int formatsPollMs = 10;
    // How long the selection is watched after an edit made through the accessibility bus.
    static constexpr int editSelectionLastMs = 2000;
    static constexpr int copyPollMs = 30;
    static constexpr int copyPolls = 10;

    // How the focused application pastes. Terminals, where Ctrl+V quotes the next key and Ctrl+C
    // interrupts, paste with Ctrl+Shift+V; the xterm family binds no clipboard key at all and
    // pastes the selection with Shift+Insert.
    enum class Target { application, terminal, selectionTerminal };

    // The focused program as the paste meets it.
    struct Focused {
        qint64 program = 0; // its process; 0 when unknown
        quint64 window = 0; // its window; 0 when unknown
        // It reads which formats the clipboard offers each time it changes hands and pastes only
        // from what it read (GNOME Terminal): the paste keys wait until it has asked.
        bool readsFormatsAhead = false;
    };
    // Whether the window a request for the clipboard came from (0 when the desktop does not say)
    // is one of the program's that was focused.
    using WindowOf = std::function<bool(quint64 window, const Focused& focused)>;

    // `target` names the focused application's kind, `focused` the program. Empty `schedule` and
    // `pause` use main-thread timers and a plain sleep; an empty `windowOf` takes every request
    // for the program's.
    TextInserter(Clipboard& clipboard, SyntheticKeys& keys, std::function<Target()> target,
                 Schedule schedule = {}, Pause pause = {}, std::function<Focused()> focused = {},
                 WindowOf windowOf = {});

    // The desktop's clipboard and keyboard, with the focused application from the window manager.
    static TextInserter& shared();

    // What the focused field shows of a paste: its text (true), not (false), or none when the
    // field cannot be read. It must change nothing.
    using Verify = std::function<std::optional<bool>()>;
    // Called once when a paste did not go through; `served` tells whether the program fetched
    // the text at all (false: it never did, as a stopped or hung one does not).
    using Failed = std::function<void(bool served)>;
    // Called once when a paste judged refused lands after all.
    using Late = std::function<void()>;
    // Called once when the paste is seen to have gone in.
    using Landed = std::function<void()>;

    // Puts `text` on the clipboard, marked transient, and pastes it. False when synthetic keys
    // cannot be sent: the text then stays on the clipboard for the user to paste by hand. To a
    // program that reads the clipboard's formats ahead the keys go once it has asked for them.
    //
    // From 50 ms after the paste keys, every 50 ms and from 0.45 s every 0.25 s, it looks whether
    // the focused program has fetched the text; a fetch by any other program (a clipboard
    // manager keeping its history) is not the paste. This process pasting into a box of its own
    // asks no one for the text, and is taken as served at once. Once it has, `verify` runs, and
    // again while it is false, up to 1.45 s after the paste or 1 s after the text was fetched,
    // whichever is later: a field that shows the text, or one that cannot be read, has it, and
    // `onLanded` runs. A text never fetched by 5 s, or `verify` false at its last run, runs
    // `onFailed`, once; the text then stays on the clipboard. 0.25 s after the check that sees
    // the paste, the user's earlier contents come back when the clipboard still holds the pasted
    // text. A terminal that pastes the selection gets the text there too, and the selection comes
    // back the same way, also after a refused paste.
    //
    // A refused paste is watched up to 30 s after the paste keys: once the field shows the text
    // after all, `onLate` runs, once. A field that cannot be read tells nothing, and a fetch
    // alone (a program fetches on its own as it wakes) does not make a paste. A text never
    // fetched stays on the clipboard (and the selection) meanwhile, so that a program that wakes
    // later pastes the dictation and not the user's contents; 0.25 s after it lands, or at 30 s,
    // the user's contents come back where our text still stands. A fetch by the program focused
    // since, another one, is the user pasting the text by hand, as they were told to: it is
    // theirs then, and stays.
    // The text is typed as insertable() makes it for the focused program.
    bool insert(const QString& text, Verify verify = {}, Failed onFailed = {}, Late onLate = {},
                Landed onLanded = {});

    // `text` as insert() types it into a program of that kind: without control characters other
    // than newline and tab, which a speech or chat service may send and which would ring, erase
    // or run things in a terminal, and without the invisible characters that turn text around or
    // hide it (SafeText::clean); in a terminal a newline is Enter, which would run the line, so
    // each run of line breaks becomes one space.
    static QString insertable(const QString& text, Target target = Target::application);
    // The same for the program focused now.
    QString typed(const QString& text) const;

    // The selection as it stands, to be given back after an edit (giveSelectionBackAfterEdit()).
    ClipboardSnapshot selectionNow() const { return m_clipboard.selectionSnapshot(); }
    // Selecting text through the accessibility bus makes many programs claim the selection for
    // it, and deleting that text leaves the selection empty: for 2 s, as the program gets round
    // to it, a selection that is empty or holds `taken` gets `snapshot` back. Text the user
    // selects meanwhile stays.
    void giveSelectionBackAfterEdit(const ClipboardSnapshot& snapshot, const QString& taken);

    // Gives the user's clipboard and selection back now where our text still stands on them,
    // as before the process ends: a paste still waited for is not waited for any longer.
    void giveBackNow();

    // The plain text selected in the focused application, copied through the clipboard (whose
    // contents come back afterwards), or none when nothing was copied within 0.3 s. In a
    // terminal the selection is read first, and the copy key is Ctrl+Shift+C; one that pastes
    // the selection has no copy key, and only the selection is read.
    std::optional<QString> copySelection();

    // Puts `text` on the clipboard for the user to paste by hand, with no paste: it is theirs
    // now, and no later restore takes it.
    void leaveOnClipboard(const QString& text);

    // Presses Backspace `count` times; false when no key could be sent.
    bool deleteBackward(int count);

    bool canSendKeys() const { return m_keys.isAvailable(); }

private:
    // The user's contents from before our own text took the clipboard (or the selection), kept
    // while it still holds text we wrote, so that overlapping insertions give back the user's
    // contents and not an earlier dictation.
    struct Borrowed {
        std::optional<ClipboardSnapshot> snapshot;
        qint64 ownChangeCount = -1;
    };

    // One paste waiting for its verdict.
    struct Paste {
        qint64 written = -1;
        // Which of our writes of the clipboard (and of the selection) it was.
        qint64 write = 0;
        qint64 selectionWrite = 0;
        ClipboardSnapshot snapshot;
        qint64 selected = -1;
        std::optional<ClipboardSnapshot> selection;
        Verify verify;
        Failed onFailed;
        Late onLate;
        Landed onLanded;
        Focused focused;
        KeyStroke keys;
        // The check that saw the text fetched.
        int servedAtMs = -1;
        // Refused after it was fetched: the text is the user's to paste by hand now.
        bool theirs = false;
    };

    Target currentTarget() const;
    Focused focusedNow() const;
    void awaitFormats(std::shared_ptr<Paste> paste, int atMs);
    void sendKeys(std::shared_ptr<Paste> paste);
    // Whether `program` asked for the paste's text (on the clipboard, or the selection it was
    // lent) since it was offered, also when someone else has written over it since.
    bool fetchedBy(const Paste& paste, const Focused& program) const;
    void check(std::shared_ptr<Paste> paste, int atMs);
    void refuse(std::shared_ptr<Paste> paste, bool served, int atMs);
    void watchLate(std::shared_ptr<Paste> paste, int atMs);
    void giveBack(const Paste& paste);
    void checkSelectionAfterEdit(const ClipboardSnapshot& snapshot, const QString& taken, int atMs);
    void restoreStep(qint64 changeCount, const ClipboardSnapshot& snapshot);
    void giveSelectionBack(qint64 changeCount, const ClipboardSnapshot& snapshot);

    Clipboard& m_clipboard;
    SyntheticKeys& m_keys;
    std::function<Target()> m_target;
    std::function<Focused()> m_focused;
    WindowOf m_windowOf;
    Schedule m_schedule;
    Pause m_pause;
    Borrowed m_borrowed;
    Borrowed m_borrowedSelection;
    // Our writes so far, whose requests the clipboard lists for the last one alone.
    qint64 m_writes = 0;
    qint64 m_selectionWrites = 0;
};

} // namespace talvoren
