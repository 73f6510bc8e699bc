// The real executable dictating into terminals, which take the text as typed input and are not
// on the accessibility bus.
#include "DictationInApps.h"
#include "support/ProcStat.h"
#include "support/WindowPixels.h"

#include <algorithm>

namespace talvoren {
namespace {

using namespace inapps;

// The terminal's page on the screen: the rows that are mostly its white background, each from its
// first white pixel to its last. Its widest run of black pixels is one cell for the cursor; text
// highlighted as selected is a run as wide as that text.
struct Page {
    QPoint topLeft;
    int widestBlackRun = 0;
};

std::optional<Page> terminalPage(const QImage& screen) {
    const auto colour = [](QRgb pixel) { return pixel & 0xffffffu; };
    constexpr QRgb white = 0xffffffu, black = 0;
    std::optional<Page> page;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        int first = -1, last = -1, whites = 0;
        for (int x = 0; x < screen.width(); ++x) {
            if (colour(row[x]) != white) continue;
            if (first < 0) first = x;
            last = x;
            ++whites;
        }
        if (whites < 200) continue;
        if (!page) page = Page{QPoint(first, y)};
        int run = 0;
        for (int x = first; x <= last; ++x) {
            run = colour(row[x]) == black ? run + 1 : 0;
            page->widestBlackRun = std::max(page->widestBlackRun, run);
        }
    }
    return page;
}

// How a terminal runs a command: its program, its options, the flag before the command, and the
// program that owns its windows when that is a server the started one hands the command to.
struct TerminalProgram {
    const char* name;
    QString program;
    QStringList options;
    QString commandFlag;
    QString windowOwner;
};

// For the names of failing rows.
void PrintTo(const TerminalProgram& terminal, std::ostream* out) {
    *out << terminal.name;
}

// A terminal takes the text as typed input: here a shell reads one line of it into a file. The
// app knows nothing of the text before the caret there, so a space follows the text.
class ShellInTerminal : public DictationInApps {
protected:
    QTemporaryDir folder;
    ForeignApp terminal;
    qint64 windowPid = 0;

    virtual TerminalProgram program() const = 0;

    void SetUp() override {
        if (!programExists(program().program))
            GTEST_SKIP() << program().program.toStdString()
                         << " is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    // Starts a shell in the terminal that writes the one line it reads to line(), and waits until
    // it runs in the active window. With `typedFirst` it first reads that many characters on their
    // own, unechoed, as typed(), and the line starts with them; with `editing` bash edits the line
    // with readline (read -e), as at its prompt.
    void startShell(int typedFirst = 0, bool editing = false) {
        const QString ready = folder.filePath(QStringLiteral("ready"));
        const QString read = editing ? QStringLiteral("read -e -r") : QStringLiteral("read -r");
        const QString script =
            typedFirst == 0
                ? QStringLiteral(R"(: > "$0"; IFS= %1 line; printf '%s' "$line" > "$1")").arg(read)
                : QStringLiteral(
                      R"(: > "$0"; IFS= read -r %1 -n %2 first; printf '%s' "$first" > "$1.part"; )"
                      R"(mv "$1.part" "$1.typed"; IFS= %3 line; printf '%s' "%4$line" > "$1")")
                      // Readline starts its line with the typed words, which are not shown twice.
                      .arg(editing ? QStringLiteral("-s") : QString())
                      .arg(typedFirst)
                      .arg(editing ? read + QStringLiteral(R"( -i "$first")") : read,
                           editing ? QString() : QStringLiteral("$first"));
        const TerminalProgram p = program();
        ASSERT_TRUE(
            terminal.start(p.program, p.options + QStringList{p.commandFlag, QStringLiteral("bash"),
                                                              QStringLiteral("-c"), script, ready, line()}));
        if (p.windowOwner.isEmpty()) {
            windowPid = terminal.pid();
            ASSERT_TRUE(keys->waitForActive(windowPid)) << "the terminal never became the active window";
        } else {
            ASSERT_TRUE(waitFor(
                [&] {
                    windowPid = keys->activePid();
                    return windowPid != 0 &&
                           QFileInfo(QStringLiteral("/proc/%1/exe").arg(windowPid)).symLinkTarget() ==
                               p.windowOwner;
                },
                30000))
                << "no window of " << p.windowOwner.toStdString() << " became the active one";
        }
        ASSERT_TRUE(waitFor([&] { return QFile::exists(ready); }, 15000)) << "the shell never started";
    }
    QString line() const { return folder.filePath(QStringLiteral("line.txt")); }
    bool shellEnded() { return terminal.process().state() == QProcess::NotRunning; }
    // Enter ends the shell's line; a second follows when the line is still open after a moment.
    // A Control-V that reached the shell instead of a paste quotes the first, which the line then
    // shows; and a terminal just continued on a loaded machine can miss its first key.
    void endLine() {
        keys->tap(TalkKey::returnKey);
        if (!waitFor([&] { return shellEnded(); }, 3000)) keys->tap(TalkKey::returnKey);
    }
    // The scheduler's word for a process: running, sleeping, stopped...
    static std::string processState(qint64 pid) {
        const QList<QByteArray> fields = testing::statFields(pid);
        return fields.isEmpty() ? "gone" : fields.first().left(1).toStdString();
    }
    // The state of the shell the terminal runs, its one child.
    static std::string shellState(qint64 terminalPid) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(terminalPid));
        if (!children.open(QIODevice::ReadOnly)) return "unknown";
        const QByteArray pid = children.readAll().trimmed().split(' ').value(0);
        return pid.isEmpty() ? "gone" : processState(pid.toLongLong());
    }
    // Types "ok" until the shell started with startShell(n) has read n characters: a terminal
    // that has just started can miss its first keys.
    bool typeWords() {
        const QString typedFile = line() + QStringLiteral(".typed");
        return waitFor(
            [&] {
                if (QFile::exists(typedFile)) return true;
                keys->tap(TalkKey::oKey);
                keys->tap(TalkKey::kKey);
                return waitFor([&] { return QFile::exists(typedFile); }, 2000);
            },
            20000);
    }
    // The shell's line is typed words, then the take with no space before it and one after it.
    // Keys typed again after a missed one may reach the line too; they are letters.
    ::testing::AssertionResult takeFollowsTypedWords() const {
        const QString got = readLine();
        const QString take = cleaned + QLatin1Char(' ');
        const QString words = got.left(got.size() - take.size());
        if (got.endsWith(take) && words.startsWith(typed()) && !words.isEmpty() && words.back().isLetter())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the line is \"" << got.toStdString() << "\" after typed \""
                                             << typed().toStdString() << "\"";
    }
    QString typed() const {
        QFile file(line() + QStringLiteral(".typed"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString readLine() const {
        QFile file(line());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    }
};

// The xterm family is not on the accessibility bus, and pastes the selection.
struct Terminal {
    const char* name;
    QStringList options;
};

class DictationIntoTerminal : public ShellInTerminal, public ::testing::WithParamInterface<Terminal> {
protected:
    TerminalProgram program() const override {
        return {"xterm",
                QStringLiteral("xterm"),
                GetParam().options + QStringList{QStringLiteral("-title"), QStringLiteral("Terminal")},
                QStringLiteral("-e"),
                {}};
    }
};

TEST_P(DictationIntoTerminal, TheShellReadsExactlyTheTextAsItsInputLine) {
    ASSERT_NO_FATAL_FAILURE(startShell());

    // A stock xterm pastes only the selection: it is lent for the paste and given back.
    testing::setUserSelection();
    ASSERT_TRUE(dictateOnce());
    expectCleanAftermath();
    EXPECT_TRUE(waitFor(testing::userSelectionIsBack, 5000))
        << "the user's selection did not come back; it holds: "
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    endLine();
    ASSERT_TRUE(waitFor([&] { return shellEnded(); }, 10000)) << "the shell never got its line";
    EXPECT_EQ(readLine(), cleaned + QLatin1Char(' '));
}

// A provider's line break is Enter in a terminal: it would run what came before it.
TEST_P(DictationIntoTerminal, ALineBreakFromTheServiceIsASpace) {
    ASSERT_NO_FATAL_FAILURE(startShell());

    ASSERT_TRUE(dictateOnce(QStringLiteral("echo hi echo there"), QStringLiteral("echo hi\necho there")));
    // Given back once the terminal has fetched the text.
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";
    // Had the break been Enter, the line would be complete now, with its first half only.
    keys->tap(TalkKey::returnKey);
    ASSERT_TRUE(waitFor([&] { return shellEnded(); }, 10000)) << "the shell never got its line";
    EXPECT_EQ(readLine(), QStringLiteral("echo hi echo there "));
}

// A terminal stopped during the take is not on the accessibility bus to be asked: its process
// is. It gets no paste; the take says where the text went, and when the terminal continues it
// pastes nothing, least of all the user's own selection.
TEST_P(DictationIntoTerminal, AStoppedTerminalGetsNoPaste) {
    ASSERT_NO_FATAL_FAILURE(startShell());
    ASSERT_TRUE(terminal.signal(SIGSTOP));

    testing::setUserSelection();
    testing::setUserClipboard();
    app->answer(heard, cleaned);
    ASSERT_TRUE(keys->dictate(*app, speech())) << "no take began\n" << app->output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !app->history().isEmpty(); }, hungTakeDeadlineMs))
        << app->output().toStdString();
    EXPECT_EQ(app->history().first().appName, QStringLiteral("Scratchpad"));
    ASSERT_TRUE(waitFor([&] { return traceLines() == 1; }, 5000));
    EXPECT_FALSE(traced().contains("\"inserted\"")) << traced().toStdString();
    EXPECT_TRUE(traced().contains("\"clipboard\"")) << traced().toStdString();
    // Well past the time a paste's clipboard would have been given back.
    QElapsedTimer waited;
    waited.start();
    waitFor([&] { return waited.elapsed() > 2000; }, 3000);

    ASSERT_TRUE(terminal.signal(SIGCONT));
    // Enter goes to the terminal only while it is the active window.
    ASSERT_TRUE(keys->waitForActive(terminal.pid(), 5000))
        << "the active window is another program's: "
        << keys->windowTitles(keys->activePid()).join(", ").toStdString() << told();
    endLine();
    ASSERT_TRUE(waitFor([&] { return shellEnded(); }, 10000))
        << "the shell never got its line; the terminal (process " << terminal.pid() << ") is "
        << processState(terminal.pid()) << ", its shell " << shellState(terminal.pid()) << "; the keys go to "
        << keys->keyboardFocus().toStdString() << "; the app is process " << app->pid() << told();
    EXPECT_EQ(readLine(), QString());
    EXPECT_TRUE(testing::userSelectionIsBack());
    EXPECT_TRUE(clipboardReads(cleaned + QLatin1Char(' ')))
        << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
}

// A terminal's line cannot be read, so a take after words the user typed follows them with no
// space before it and one after it, as in any field that cannot be read.
TEST_P(DictationIntoTerminal, ATakeAfterTypedWordsIsSpacedAsUnread) {
    ASSERT_NO_FATAL_FAILURE(startShell(2));
    ASSERT_TRUE(typeWords()) << "the terminal never took the typed keys";
    ASSERT_EQ(typed().size(), 2) << typed().toStdString();

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";
    endLine();
    ASSERT_TRUE(waitFor([&] { return shellEnded(); }, 10000)) << "the shell never got its line";
    EXPECT_TRUE(takeFollowsTypedWords());
}

// Words the user selected in the terminal are lent for the paste and given back: the terminal
// stops showing them selected once the app takes the selection, and the selection holds them
// again afterwards, for the user's next middle click. (A shell that edits its line with readline,
// as an interactive bash does, shows any paste as a highlighted region of its own until the next
// key; that is the shell's mark of a paste, not a selection.)
TEST_P(DictationIntoTerminal, WordsSelectedThereAreGivenBackAndNoLongerShowSelected) {
    ASSERT_NO_FATAL_FAILURE(startShell(2));
    ASSERT_TRUE(typeWords()) << "the terminal never took the typed keys";
    const std::optional<Page> before = terminalPage(testing::rootPixels());
    ASSERT_TRUE(before) << "no terminal on the screen";
    const int cursor = before->widestBlackRun;
    ASSERT_GT(cursor, 0);
    // A double click on the first line's words selects them, as it does for a user.
    keys->click(before->topLeft.x() + 4, before->topLeft.y() + 7, 2);
    QString words;
    ASSERT_TRUE(waitFor(
        [&] {
            words = QGuiApplication::clipboard()->text(QClipboard::Selection);
            return words.contains(typed());
        },
        10000))
        << "the terminal never selected its words; the selection holds: " << words.toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto page = terminalPage(testing::rootPixels());
            return page && page->widestBlackRun > cursor;
        },
        5000))
        << "the terminal does not show its selection";

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor(
        [&] {
            const auto page = terminalPage(testing::rootPixels());
            return page && page->widestBlackRun <= cursor;
        },
        5000))
        << "the terminal still shows its words selected";
    EXPECT_TRUE(
        waitFor([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == words; }, 5000))
        << "the user's selection did not come back; it holds: "
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    endLine();
    ASSERT_TRUE(waitFor([&] { return shellEnded(); }, 10000)) << "the shell never got its line";
    EXPECT_TRUE(takeFollowsTypedWords());
}

INSTANTIATE_TEST_SUITE_P(
    Xterm, DictationIntoTerminal,
    ::testing::Values(Terminal{"AsInstalled", {}},
                      // What many xterm users add so that it pastes the clipboard like other terminals.
                      Terminal{"WithClipboardPasteKey",
                               {QStringLiteral("-xrm"),
                                QStringLiteral("XTerm.vt100.translations: #override Shift Ctrl <Key>V: "
                                               "insert-selection(CLIPBOARD)")}}),
    [](const ::testing::TestParamInfo<Terminal>& terminal) { return std::string(terminal.param.name); });

// Terminals built on VTE show their screen on the accessibility bus as a text with a caret and a
// selection. Their screen is not their input line: the text before the cursor is prompt and
// output as much as the line, and a selection made there is not one the shell sees. The app
// treats them as fields it cannot read, as it does the xterm family.
class DictationIntoVteTerminal : public ShellInTerminal,
                                 public ::testing::WithParamInterface<TerminalProgram> {
protected:
    Heard listener;

    TerminalProgram program() const override { return GetParam(); }
    void configure(RealApp&) override { listener.start(); }
    void TearDown() override {
        ShellInTerminal::TearDown();
        listener.stop();
    }
};

// Words typed first, a take, "scratch that", Return: bash runs the typed words and the take as
// typed into an unread field, with no space before it and one after it. "Scratch that" deletes
// nothing there, where one Backspace would eat the take's full stop and leave the rest of the
// scratched words to be run, and says so.
TEST_P(DictationIntoVteTerminal, ScratchThatDeletesNothingAndTheLineIsSpacedAsUnread) {
    ASSERT_NO_FATAL_FAILURE(startShell(2, true));
    ASSERT_TRUE(typeWords()) << "the terminal never took the typed keys";

    ASSERT_TRUE(dictateOnce()) << told();
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
        << "the user's clipboard did not come back" << told();
    ASSERT_TRUE(scratchThat());
    const QList<DictationTrace> traces = Diagnostics::recent(app->logFolder(), 10);
    ASSERT_EQ(traces.size(), 2) << told();
    EXPECT_EQ(traces.first().outcome, QStringLiteral("scratch")) << told();
    if (listener.listening()) {
        EXPECT_TRUE(waitFor(
            [&] { return listener.said().contains(QStringLiteral("Nothing recent to scratch here")); }, 5000))
            << "the speech server was given:\n"
            << listener.said().join('\n').toStdString();
    }
    endLine();
    ASSERT_TRUE(waitFor([&] { return shellEnded(); }, 10000)) << "the shell never got its line" << told();
    EXPECT_TRUE(takeFollowsTypedWords()) << told();
}

INSTANTIATE_TEST_SUITE_P(Vte, DictationIntoVteTerminal,
                         ::testing::Values(
                             // Its own process, not one shared with the user's other terminal windows.
                             TerminalProgram{
                                 "Xfce",
                                 QStringLiteral("xfce4-terminal"),
                                 {QStringLiteral("--disable-server"), QStringLiteral("--title=Terminal")},
                                 QStringLiteral("-x"),
                                 {}},
                             // The desktop's default terminal: the command asks the terminal server on the
                             // session bus for a window, and waits for it to close.
                             TerminalProgram{"Gnome",
                                             QStringLiteral("gnome-terminal"),
                                             {QStringLiteral("--wait")},
                                             QStringLiteral("--"),
                                             QStringLiteral("/usr/libexec/gnome-terminal-server")}),
                         [](const ::testing::TestParamInfo<TerminalProgram>& terminal) {
                             return std::string(terminal.param.name);
                         });

} // namespace
} // namespace talvoren
