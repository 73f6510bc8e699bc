// The real executable on its own ground: its own windows, the developer's file run, a microphone
// that goes, a full disk, a kill mid-take, and what it tells a screen reader's user.
#include "DictationInApps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace talvoren {
namespace {

using namespace inapps;

// Meeting notes started from the palette: the indicator says so, and so does the screen reader,
// through the speech server it speaks with, though the focus stays where it was.
TEST_F(SpokenToTheUser, MeetingNotesThatStartRecordingAreHeard) {
    if (!listening())
        GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt) and the accessibility bus";
    // s t a r t, space, m e e t i n g: US keycodes.
    ASSERT_TRUE(pickFromPalette({39, 28, 38, 27, 28, 65, 58, 26, 26, 28, 31, 57, 42}))
        << "the palette never took the keys" << told();
    const QString started = QStringLiteral("Meeting notes started: recording you and the call");
    EXPECT_TRUE(waitFor([&] { return said().contains(started); }, 20000))
        << "the speech server was given:\n"
        << said().join('\n').toStdString() << told();
}

// "--dictate-files" with the settings a new user has, where the home window shows at launch: the
// file goes into the field that had the focus when the command was run, and the user's clipboard
// and selection are theirs again when it is over. Beside a clipboard manager that keeps the
// clipboard of programs that end, the command ends and the manager has it; without one, the
// process stays with nothing else of the app until the user copies something new.
struct FileRunInto {
    const char* name;
    QString program;
    QStringList args;
    bool clipboardManager;
};

void PrintTo(const FileRunInto& row, std::ostream* out) {
    *out << row.name;
}

class DictateFiles : public DictationInApps, public ::testing::WithParamInterface<FileRunInto> {
protected:
    QString result;
    QTemporaryDir folder;
    QTemporaryDir managerHome;
    ForeignApp manager;
    ForeignApp target;

    void SetUp() override {
        const FileRunInto& row = GetParam();
        if (!programExists(row.program) ||
            (row.clipboardManager && !programExists(QStringLiteral("xfce4-clipman"))))
            GTEST_SKIP() << row.program.toStdString() << " or xfce4-clipman is not installed "
                         << "(scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp& real) override {
        const FileRunInto& row = GetParam();
        if (row.clipboardManager) {
            ASSERT_TRUE(manager.start(QStringLiteral("xfce4-clipman"), {}, homeAt(managerHome.path())));
            ASSERT_TRUE(waitFor([] { return selectionOwned("CLIPBOARD_MANAGER"); }, 30000))
                << "the clipboard manager never started";
        }
        ASSERT_TRUE(target.start(row.program, row.program == QLatin1String("xterm")
                                                  ? xtermReadingALine(folder.path())
                                                  : row.args));
        ASSERT_TRUE(keys->waitForActive(target.pid())) << "its window never became the active one";
        if (row.program == QLatin1String("zenity")) {
            ASSERT_TRUE(target.fieldShows(QString(), 30000)) << "its empty field never had the focus";
        } else {
            ASSERT_TRUE(
                waitFor([&] { return QFile::exists(folder.filePath(QStringLiteral("ready"))); }, 15000))
                << "the shell never started";
        }
        testing::setUserClipboard();
        testing::setUserSelection();

        const QString raw = real.home().filePath(QStringLiteral("take.raw"));
        const QString wav = real.home().filePath(QStringLiteral("take.wav"));
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(speech());
        file.close();
        testing::runTool(QStringLiteral("sox"),
                         {QStringLiteral("-D"), QStringLiteral("-t"), QStringLiteral("raw"),
                          QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                          QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                          QStringLiteral("-e"), QStringLiteral("signed-integer"), raw, wav});
        result = real.home().filePath(QStringLiteral("r.txt"));
        // As a new install has it: the home window shows at launch.
        real.setSetting(QStringLiteral("showInDock"), QVariant());
        real.answer(heard, cleaned);
        real.setArguments({QStringLiteral("--dictate-files"), wav, QStringLiteral("--out"), result});
    }
    static QStringList xtermReadingALine(const QString& folder) {
        return {QStringLiteral("-e"),
                QStringLiteral("bash"),
                QStringLiteral("-c"),
                QStringLiteral(R"(: > "$0"; IFS= read -r line; printf '%s' "$line" > "$1")"),
                folder + QStringLiteral("/ready"),
                folder + QStringLiteral("/line.txt")};
    }
};

TEST_P(DictateFiles, TheFocusedFieldGetsTheTakeAndTheUserTheirClipboardBack) {
    const FileRunInto& row = GetParam();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(result); }, takeEndDeadlineMs)) << told();
    EXPECT_EQ(traceLines(), 1) << told();
    EXPECT_TRUE(traced().contains("\"outcome\":\"inserted\"")) << told();
    const bool terminal = row.program != QLatin1String("zenity");
    QFile file(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              terminal ? QStringLiteral("app: XTerm\ntext: (unreadable)\n")
                       : QStringLiteral("app: Zenity\ntext: ") + cleaned + QStringLiteral("\n"))
        << told();
    EXPECT_EQ(app->history().first().appName, terminal ? QStringLiteral("XTerm") : QStringLiteral("Zenity"))
        << told();

    if (row.clipboardManager) {
        // The manager took the clipboard as the app went.
        ASSERT_TRUE(waitFor([&] { return !app->isRunning(); }, takeEndDeadlineMs)) << told();
        EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
    } else {
        // Still there for them, from the app that gave it back.
        EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString() << told();
        EXPECT_TRUE(app->isRunning());
    }
    EXPECT_TRUE(waitFor(testing::userSelectionIsBack, 5000))
        << "the selection holds: " << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    // The user copies and selects something new; nothing is left of the app then.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied since"));
    QGuiApplication::clipboard()->setText(QStringLiteral("selected since"), QClipboard::Selection);
    EXPECT_TRUE(waitFor([&] { return !app->isRunning(); }, 10000)) << told();

    if (terminal) {
        keys->tap(TalkKey::returnKey);
        ASSERT_TRUE(waitFor([&] { return target.process().state() == QProcess::NotRunning; }, 10000))
            << "the shell never got its line";
        QFile line(folder.filePath(QStringLiteral("line.txt")));
        ASSERT_TRUE(line.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(line.readAll()), cleaned + QLatin1Char(' '));
    } else {
        EXPECT_TRUE(target.fieldShows(cleaned, 10000)) << "last read: " << target.lastRead().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    NewInstall, DictateFiles,
    ::testing::Values(FileRunInto{"IntoAnEntryBesideAClipboardManager",
                                  QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Entry")},
                                  true},
                      FileRunInto{"IntoAnEntry",
                                  QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Entry")},
                                  false},
                      FileRunInto{"IntoXterm", QStringLiteral("xterm"), {}, false}),
    [](const ::testing::TestParamInfo<FileRunInto>& row) { return std::string(row.param.name); });

// A file run, or a page run that saves a picture, started while the app already runs is refused
// and said so: the running app would neither do it nor end after it, and is not brought forward.
TEST_F(DictationInApps, ADeveloperRunWhileTheAppRunsIsRefusedAndSaid) {
    const QString wav = app->home().filePath(QStringLiteral("take.wav"));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing::wavHeader(16000, 1, quint32(speech().size())) + speech());
    file.close();
    const QString out = app->home().filePath(QStringLiteral("result"));
    const struct {
        const char* option;
        QStringList arguments;
    } runs[] = {
        {"--dictate-files", {QStringLiteral("--dictate-files"), wav, QStringLiteral("--out"), out}},
        {"--open-page",
         {QStringLiteral("--open-page"), QStringLiteral("home"), QStringLiteral("--snapshot"), out}},
    };
    const QStringList windows = keys->windowTitles(app->pid());
    for (const auto& run : runs) {
        SCOPED_TRACE(run.option);
        QProcess second;
        second.setProcessEnvironment(app->environment());
        second.start(binary(), run.arguments);
        ASSERT_TRUE(second.waitForStarted(testing::scaled(10000)));
        ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000)) << told();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(
            QString::fromUtf8(second.readAllStandardError())
                .contains(QStringLiteral("talvoren: Talvoren is already running: quit it, then run %1 again.")
                              .arg(QLatin1String(run.option))));
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_EQ(keys->windowTitles(app->pid()), windows) << "the running app was brought forward";
    EXPECT_TRUE(app->answers(5000));
    EXPECT_EQ(traceLines(), 0) << told();
}

// Every text box of our own windows takes a take as another program's field does, judged by what
// the box then holds. 10 s after the release, past every verdict, the box holds the words once,
// the trace's last word on the take is "inserted", History names the app, Scratchpad has none of
// it, and the indicator said "Typed: 4 words" and nothing else of it. Where no box of ours has the
// focus the take is saved to Scratchpad and said so; a password box takes no dictation at all.
// One launch walks them all, each take with words of its own. Scratchpad's editor is walked with
// an older note open and a newer one beside it: the take goes in at the caret of the note being
// edited, where the user clicked, and the newer note is left as it was.
class OurOwnBoxes : public SpokenToTheUser {
protected:
    static inline const QString older = QStringLiteral("Call Ana. Send the deck.");
    static inline const QString newest = QStringLiteral("Shopping list\n\nMilk");

    QString notesFile() const {
        return app->home().filePath(QStringLiteral(".local/share/Talvoren/Scratchpad.json"));
    }
    void configure(RealApp& real) override {
        SpokenToTheUser::configure(real);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto note = [](const char* id, const QDateTime& at, const QString& text) {
            const QString when = at.toString(Qt::ISODate);
            return QJsonObject{{"id", id}, {"created", when}, {"updated", when}, {"text", text}};
        };
        const QString path = real.home().filePath(QStringLiteral(".local/share/Talvoren/Scratchpad.json"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(QJsonArray{note("0F8FAD5B-D9CB-469F-A165-70867728950E", now.addSecs(-60), newest),
                                     note("7C9E6679-7425-40DE-944B-E07FC1F90AE7", now.addDays(-1), older)})
                .toJson(QJsonDocument::Compact));
    }
    // The notes' texts as the app last saved them, newest first.
    QStringList savedNotes() const {
        QFile file(notesFile());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList texts;
        for (const QJsonValue& note : QJsonDocument::fromJson(file.readAll()).array())
            texts << note.toObject().value("text").toString();
        return texts;
    }
    QString box() const { return testing::focusedFieldText(app->pid()).value_or(QStringLiteral("(none)")); }
    // Clicks the text box of ours called `name` where it has come to rest (a page opened for a
    // setting scrolls to it), again while it does not take the focus, until it has it, empty.
    bool clickInto(const QString& name) {
        for (int tries = 0; tries < 3; ++tries) {
            if (!click(name, true)) return false;
            if (waitFor([&] { return testing::focusedFieldText(app->pid()) == QString(); }, 5000))
                return true;
        }
        return false;
    }
    bool click(const QString& name, bool field = false) {
        std::optional<QRect> at, before;
        waitFor([&] {
            before = at;
            at = testing::shownOnScreen(app->pid(), name, field);
            return at && at == before;
        });
        if (at) keys->click(at->center().x(), at->center().y());
        return at.has_value();
    }
};

TEST_F(OurOwnBoxes, EachTakesTheTakeAndIsToldOnceWhatBecameOfIt) {
    if (!listening())
        GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt) and the accessibility bus";
    constexpr unsigned tab = 23, down = 116, home = 110, right = 114;
    struct Row {
        const char* name;
        QString words;
        // True once the box has the focus, as the user gets there.
        std::function<bool()> reach;
        // Where it went: typed into the box, or saved to Scratchpad.
        bool typed = true;
        // What the box holds once the take is in, when it held text before.
        std::function<bool(const QString&)> holds = {};
    };
    const auto inPlace = [](const QString& text, const QString& words) {
        const qsizetype take = text.indexOf(words);
        return text.startsWith(QStringLiteral("Call Ana.")) && take >= 9 &&
               text.indexOf(QStringLiteral("Send the deck."), take) > take && text.count(words) == 1;
    };
    const Row rows[] = {
        {"Scratchpad's editor, an older note open", QStringLiteral("Pick up the keys."),
         [&] {
             if (!openFromPalette(QStringLiteral("scratchpad"), QStringLiteral("Scratchpad"))) return false;
             // From New Note to the list, Down to the older note, Tab into its text, and the caret
             // after its first sentence.
             keys->tap(tab);
             keys->tap(down);
             keys->tap(tab);
             if (!waitFor([&] { return testing::focusedFieldText(app->pid()) == older; }, 20000))
                 return false;
             keys->press(TalkKey::leftControl);
             keys->tap(home);
             keys->release(TalkKey::leftControl);
             for (int i = 0; i < 9; ++i)
                 keys->tap(right);
             return true;
         },
         true, [&](const QString& text) { return inPlace(text, QStringLiteral("Pick up the keys.")); }},
        {"Practice", QStringLiteral("Send the deck today."),
         [&] {
             return openFromPalette(QStringLiteral("practice"), QStringLiteral("Practice")) &&
                    waitFor([&] { return testing::focusedFieldText(app->pid()) == QString(); }, 20000);
         }},
        {"Settings' Try it", QStringLiteral("Book the room early."),
         [&] {
             // The talk key's section is scrolled to, below the box at the top of the page: the
             // user scrolls back up to it.
             if (!pickFromPalette(QStringLiteral("talk key"))) return false;
             const std::optional<QRect> key =
                 testing::shownOnScreen(app->pid(), QStringLiteral("Talk key"), false);
             if (!key) return false;
             keys->wheel(key->center().x(), key->center().y(), -20);
             return clickInto(QStringLiteral("Try it"));
         }},
        {"Settings' new word of the dictionary", QStringLiteral("Kubernetes and Siobhan rock."),
         [&] {
             return pickFromPalette(QStringLiteral("dictionary")) && clickInto(QStringLiteral("New word"));
         }},
        {"the Meetings chat", QStringLiteral("Who owns the budget?"),
         [&] {
             return pickFromPalette(QStringLiteral("meeting notes")) && click(QStringLiteral("Ask")) &&
                    clickInto(QStringLiteral("Ask a follow-up"));
         }},
        {"the feedback message", QStringLiteral("The app feels quick."),
         [&] {
             return pickFromPalette(QStringLiteral("send feedback")) && clickInto(QStringLiteral("Message"));
         }},
        {"the palette's field", QStringLiteral("Turn on dark mode."), [&] { return openPalette(); }},
        {"the ask card", QStringLiteral("Ring the dentist tomorrow."),
         [&] {
             // The palette's field of the row before is let go of first; the card of a question
             // asked with Shift and the talk key then takes the focus, with no box on it.
             keys->tap(TalkKey::escapeKey);
             const QString answer = QStringLiteral("The budget is due Friday.");
             app->answer(QStringLiteral("when is the budget due"), answer);
             if (!waitUntilIdle()) return false;
             keys->press(TalkKey::leftShift);
             const bool asked = keys->dictate(*app, speech()).has_value();
             keys->release(TalkKey::leftShift);
             return asked &&
                    waitFor(
                        [&] {
                            return testing::shownNames(app->pid()).value_or(QStringList()).contains(answer) &&
                                   keys->activePid() == app->pid() &&
                                   !testing::focusedFieldText(app->pid(), 2000);
                        },
                        30000);
         },
         false},
        {"Scratchpad with no box focused", QStringLiteral("Ring the plumber back."),
         [&] {
             // The palette's field of the row before is let go of first; Scratchpad comes back with
             // the note open, and Shift+Tab takes the focus from its text to the list.
             keys->tap(TalkKey::escapeKey);
             if (!openFromPalette(QStringLiteral("scratchpad"), QStringLiteral("Scratchpad")) ||
                 !waitFor([&] { return testing::focusedFieldText(app->pid()).has_value(); }, 20000))
                 return false;
             keys->press(TalkKey::leftShift);
             keys->tap(tab);
             keys->release(TalkKey::leftShift);
             return waitFor([&] { return !testing::focusedFieldText(app->pid(), 2000); }, 20000);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.reach()) {
            ADD_FAILURE() << "the box never had the focus; the keys go to "
                          << keys->keyboardFocus().toStdString() << ", the box holds " << box().toStdString()
                          << told();
            continue;
        }
        const qsizetype heardFrom = said().size();
        const QStringList notesBefore = savedNotes();
        // Heard as said, so the clean-up's guards take the model's answer.
        QString spoken = row.words.toLower();
        spoken.remove(QRegularExpression(QStringLiteral("[^a-z ]")));
        if (!dictateOnce(spoken, row.words)) continue;
        const auto landed = [&] {
            const QString now = box();
            return row.holds ? row.holds(now) : now == row.words;
        };
        if (row.typed) {
            EXPECT_TRUE(waitFor(landed, 10000)) << "the box holds: " << box().toStdString() << told();
        }
        waitPastTheVerdicts();
        const QList<HistoryItem> items = app->history();
        if (row.typed) {
            EXPECT_TRUE(landed()) << "the box holds: " << box().toStdString() << told();
            EXPECT_EQ(lastOutcome(), QStringLiteral("inserted")) << told();
            EXPECT_EQ(items.value(0).appName, QStringLiteral("Talvoren")) << told();
            EXPECT_EQ(verdictsIn(said().mid(heardFrom)), QStringList{QStringLiteral("Typed: 4 words")})
                << told();
        } else {
            EXPECT_EQ(lastOutcome(), QStringLiteral("scratchpad")) << told();
            EXPECT_EQ(items.value(0).appName, QStringLiteral("Scratchpad")) << told();
            EXPECT_EQ(verdictsIn(said().mid(heardFrom)),
                      QStringList{QStringLiteral("Typed: Saved to Scratchpad")})
                << told();
        }
        const QStringList notes = savedNotes();
        EXPECT_EQ(notes.join(QLatin1Char('\n')).count(row.words), row.typed && row.holds ? 1
                                                                  : row.typed            ? 0
                                                                                         : 1)
            << notes.join(QStringLiteral("\n---\n")).toStdString() << told();
        // The newest note stays as it was, whatever note took the take.
        EXPECT_EQ(notes.value(0), row.typed ? notesBefore.value(0) : notes.value(0))
            << notes.join(QStringLiteral("\n---\n")).toStdString();
    }
    EXPECT_EQ(savedNotes().value(1).count(QStringLiteral("Pick up the keys.")), 1)
        << savedNotes().join(QStringLiteral("\n---\n")).toStdString();
}

// A password box of ours takes no dictation: the talk key there says so, and records nothing.
TEST_F(OurOwnBoxes, APasswordBoxTakesNoDictation) {
    if (!listening())
        GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt) and the accessibility bus";
    // The settings entry puts the focus on the key's box; the user clicks it all the same.
    ASSERT_TRUE(pickFromPalette(QStringLiteral("api key")));
    const std::optional<QRect> field = testing::shownOnScreen(app->pid(), QStringLiteral("API key"), true);
    ASSERT_TRUE(field) << told();
    keys->click(field->center().x(), field->center().y());
    // A password box reads empty to a screen reader.
    ASSERT_TRUE(waitFor([&] { return testing::focusedFieldText(app->pid()) == QString(); }, 20000));
    testing::setUserClipboard();
    app->answer(heard, cleaned);
    keys->press();
    const QString refused = QStringLiteral("Can't dictate into password fields");
    EXPECT_TRUE(waitFor([&] { return said().contains(refused); }, 10000))
        << said().join('\n').toStdString() << told();
    keys->release();
    EXPECT_EQ(app->transcriptions(), 0);
    EXPECT_TRUE(app->history().isEmpty()) << told();
    EXPECT_TRUE(testing::userClipboardIsBack());
}

// On a disk with little room (here files may not grow past 64 KB) writes fail and are handled as
// failures: the app starts, and a take, whose copy kept for a crash no longer fits, still lands.
class OnAFullDisk : public DictationInApps {
    void configure(RealApp& real) override { real.setFileSizeLimit(64 * 1024); }
};

TEST_F(OnAFullDisk, TheWritesFailNotTheApp) {
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(app->answers(5000)) << app->output().toStdString();
}

// The app killed while a take is with the provider: the next launch offers that take for retry.
TEST_F(DictationInApps, ATakeCutOffWithTheAppIsOfferedAgainAtTheNextLaunch) {
    std::mutex mutex;
    std::condition_variable answering;
    bool asked = false, letGo = false;
    // The provider takes the audio and never answers while the app lives.
    app->provider().setHandler([&](const testing::FakeHttpServer::Request& request) {
        std::unique_lock lock(mutex);
        if (request.path == QLatin1String("/audio/transcriptions")) {
            asked = true;
            answering.wait_for(lock, std::chrono::seconds(120), [&] { return letGo; });
        }
        return testing::FakeHttpServer::Response::json(QJsonObject{}, 503);
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        letGo = true;
        answering.notify_all();
    };
    const auto letGoAtTheEnd = qScopeGuard(release); // a failed check must not leave it waiting
    const QString failed = app->home().filePath(QStringLiteral(".local/share/Talvoren/Failed"));
    ASSERT_TRUE(keys->dictate(*app, speech())) << "no take began\n" << app->output().toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return asked;
        },
        20000))
        << app->output().toStdString();
    // A piece may go to the provider while the key is held; the take is processed once it is let go.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(failed + QStringLiteral("/held.json")); }, 20000))
        << app->output().toStdString();
    app->killHard();
    release();

    QString why;
    ASSERT_TRUE(app->start(&why)) << why.toStdString();
    const auto take = FailedStore::load(failed, QDateTime::currentDateTime());
    ASSERT_TRUE(take) << app->output().toStdString();
    EXPECT_GT(take->samples.size(), size_t(16000 / 2)); // the speech, not an empty stand-in
    EXPECT_FALSE(QFileInfo::exists(failed + QStringLiteral("/held.wav")));
    EXPECT_EQ(testing::modeOf(failed + QStringLiteral("/last.wav")), 0600u);
    EXPECT_TRUE(app->history().isEmpty());
}

// The microphone goes mid-take: what was said before it stays part of the take, whether another
// microphone takes over, none is left, or the server ends the capture with the device still there.
TEST_F(DictationInApps, AMicrophoneThatGoesMidTakeKeepsWhatWasSaidBeforeIt) {
    // Whatever a row did, the suite's microphone is the default input again at the end.
    const auto putBack = qScopeGuard([] { testing::VirtualMic::defaultInput()->makeDefault(); });
    enum class Loss { unplugged, lastOneUnplugged, streamEnded };
    const struct {
        const char* name;
        Loss loss;
    } rows[] = {
        {"unplugged, another microphone takes over", Loss::unplugged},
        {"unplugged, no other microphone", Loss::lastOneUnplugged},
        {"the capture stream ended, the microphone stays", Loss::streamEnded},
    };
    QByteArray pause(16000 * 2, '\0'); // one second
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto headset = testing::VirtualMic::create(QStringLiteral("Headset"));
        ASSERT_TRUE(headset);
        headset->makeDefault();
        std::optional<testing::SuiteMicUnplugged> onlyHeadset;
        if (row.loss == Loss::lastOneUnplugged) {
            ASSERT_TRUE(onlyHeadset.emplace().isUnplugged());
        }
        app->answer(heard, cleaned);
        const qsizetype before = app->history().size();
        keys->press();
        std::optional<quint32> stream;
        ASSERT_TRUE(waitFor(
            [&] {
                return (stream =
                            testing::VirtualMic::recordingStreamOf(app->pid(), headset->sourceIndex(), true))
                    .has_value();
            },
            10000))
            << "the take never recorded from the headset\n"
            << app->output().toStdString();
        // The words as they are spoken, and a pause that carries them through the server's buffers.
        headset->play(speech(), testing::VirtualMic::Pace::realTime);
        headset->play(pause, testing::VirtualMic::Pace::realTime);
        headset->finishPlaying();
        if (row.loss == Loss::streamEnded)
            testing::VirtualMic::endRecordingStream(*stream);
        else
            headset->unplug();
        // The app has heard of it once it records on a new stream, or has ended the take.
        EXPECT_TRUE(waitFor(
            [&] {
                const auto now = testing::VirtualMic::recordingStreamOf(app->pid(), std::nullopt, true);
                return (now && now != stream) || app->history().size() > before;
            },
            20000))
            << app->output().toStdString();
        keys->release();
        const bool recorded = waitFor([&] { return app->history().size() == before + 1; }, 20000);
        EXPECT_TRUE(recorded) << "the take never reached the history\n" << told();
        if (recorded) {
            EXPECT_EQ(app->history().first().raw, heard) << told();
        }
    }
}

} // namespace
} // namespace talvoren
