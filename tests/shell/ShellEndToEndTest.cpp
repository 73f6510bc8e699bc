// The real app on the private desktop: a small tray host on the private session bus (the
// StatusNotifierWatcher a desktop's panel runs) receives its icon and reads its menu over
// DBusMenu, as a panel does; a second launch hands over and ends.
#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/BusCalls.h"
#include "speech/AudioRecorder.h"
#include "support/BusyCores.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/SpeechServer.h"
#include "support/TestAudio.h"
#include "support/ThreadStacks.h"
#include "support/TrayWatcher.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using TrayHost = talvoren::testing::TrayWatcher;

struct MenuItem {
    QString label;
    bool enabled = true;
    bool separator = false;
    QList<MenuItem> children;
};

MenuItem readItem(const QDBusArgument& arg) {
    MenuItem item;
    int id = 0;
    QVariantMap props;
    QVariantList children;
    arg.beginStructure();
    arg >> id >> props >> children;
    arg.endStructure();
    item.label = props.value(QStringLiteral("label")).toString().replace(QLatin1Char('_'), QString());
    item.enabled = props.value(QStringLiteral("enabled"), true).toBool();
    item.separator = props.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    for (const QVariant& child : children)
        item.children << readItem(child.value<QDBusArgument>());
    return item;
}

QString describe(const QList<MenuItem>& items) {
    QStringList lines;
    for (const MenuItem& i : items)
        lines << (i.separator ? QStringLiteral("---") : i.label + (i.enabled ? "" : " (off)"));
    return lines.join('\n');
}

class ShellEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir home, runtime;
    QList<QProcess*> processes;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the private desktop and session bus";
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("onboarded", true);
        conf.setValue("showInDock", false);
    }
    void TearDown() override {
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(talvoren::testing::scaled(5000))) p->kill();
                p->waitForFinished(talvoren::testing::scaled(5000));
            }
            delete p;
        }
    }

    // `niceness` above 0: it gets that much less of a busy machine than the programs around it.
    QProcess* start(const QStringList& args, const QString& binary = QStringLiteral(TALVOREN_BINARY_PATH),
                    int niceness = 0) {
        auto* p = new QProcess;
        processes << p;
        if (niceness > 0) p->setChildProcessModifier([niceness] { (void)::nice(niceness); });
        const QString root = home.path();
        QProcessEnvironment env = talvoren::testing::environmentInHome(root);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("TALVOREN_API_KEY");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(binary, args);
        return p;
    }

    QList<MenuItem> menu(const QString& service) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const QString path = talvoren::BusCalls::property(bus, service, "/StatusNotifierItem",
                                                          "org.kde.StatusNotifierItem", "Menu", -1)
                                 .value_or(QVariant())
                                 .value<QDBusObjectPath>()
                                 .path();
        const auto menuCall = [&](const char* method) {
            return QDBusMessage::createMethodCall(service, path.isEmpty() ? "/MenuBar" : path,
                                                  "com.canonical.dbusmenu", QString::fromLatin1(method));
        };
        talvoren::BusCalls::call(bus, menuCall("AboutToShow") << 0, -1);
        const QDBusMessage reply =
            talvoren::BusCalls::call(bus, menuCall("GetLayout") << 0 << -1 << QStringList(), -1);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return {};
        return readItem(reply.arguments().at(1).value<QDBusArgument>()).children;
    }
};

TEST_F(ShellEndToEnd, trayIconMenuAndTheSecondLaunch) {
    // The app's windows take the focus: no other test may be typing on the display meanwhile.
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    TrayHost host;
    ASSERT_TRUE(host.serving);
    {
        // A cloud engine without its key: the menu leads with that problem.
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("provider", "groq");
    }
    QProcess* first = start({});
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !host.registered().isEmpty(); }, 20000))
        << first->readAllStandardError().toStdString();
    const QString service = host.registered().first().section('/', 0, 0);

    // What a panel reads to draw the item, as the protocol spells it.
    const auto get = [&service](const char* name) {
        return talvoren::BusCalls::property(QDBusConnection::sessionBus(), service, "/StatusNotifierItem",
                                            "org.kde.StatusNotifierItem", QString::fromLatin1(name), 5000)
            .value_or(QVariant());
    };
    EXPECT_EQ(get("Status").toString(), "Active");
    EXPECT_EQ(get("Menu").value<QDBusObjectPath>().path(), "/MenuBar");
    EXPECT_EQ(get("Category").toString(), "ApplicationStatus");
    {
        // a(iiay): each size's width, height and its ARGB pixels, four bytes each.
        const QDBusArgument images = get("IconPixmap").value<QDBusArgument>();
        EXPECT_EQ(images.currentSignature(), "a(iiay)");
        int sizes = 0;
        images.beginArray();
        while (!images.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            images.beginStructure();
            images >> width >> height >> pixels;
            images.endStructure();
            EXPECT_GT(width, 0);
            EXPECT_EQ(pixels.size(), qsizetype(width) * height * 4);
            ++sizes;
        }
        images.endArray();
        EXPECT_GT(sizes, 0) << "no picture for the panel to draw";
    }
    {
        // (sa(iiay)ss): icon name, pictures, title, text.
        const QDBusArgument tip = get("ToolTip").value<QDBusArgument>();
        EXPECT_EQ(tip.currentSignature(), "(sa(iiay)ss)");
    }

    // Audio files, on-device recognizers and the address book are opened when first used: until
    // then their libraries stay out of the app's memory.
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(first->processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        EXPECT_TRUE(mapped.contains("libQt6Widgets")) << "not the app's own map";
        for (const char* library :
             {"libavcodec", "libavformat", "libswresample", "libonnxruntime", "libpocketsphinx", "libebook"})
            EXPECT_FALSE(mapped.contains(library)) << library;
    }

    const QList<MenuItem> items = menu(service);
    auto find = [&items](const QString& label) -> const MenuItem* {
        for (const MenuItem& i : items)
            if (i.label == label) return &i;
        return nullptr;
    };
    const std::string shown = describe(items).toStdString();
    // No API key: the engine problem leads, with its fix.
    ASSERT_TRUE(find("⚠︎ No speech engine set up")) << shown;
    EXPECT_FALSE(find("⚠︎ No speech engine set up")->enabled);
    ASSERT_TRUE(find("    Finish Setup…")) << shown;
    EXPECT_TRUE(find("    Finish Setup…")->enabled);
    for (const char* label : {"Paste Last Dictation", "Copy Last Dictation"}) {
        ASSERT_TRUE(find(label)) << label << "\n" << shown;
        EXPECT_FALSE(find(label)->enabled) << label;
    }
    for (const char* label :
         {"Open Talvoren…", "● Start Meeting Notes", "Scratchpad…", "Find Anything…  Ctrl+Alt+K",
          "Write in: Same as spoken", "Tools", "Help", "Settings…", "Quit Talvoren"}) {
        ASSERT_TRUE(find(label)) << label << "\n" << shown;
        EXPECT_TRUE(find(label)->enabled) << label;
    }
    EXPECT_FALSE(find("Recent"));
    ASSERT_TRUE(find("☁︎ Groq")) << shown;
    EXPECT_FALSE(find("☁︎ Groq")->enabled);
    QStringList tools;
    for (const MenuItem& t : find("Tools")->children)
        tools << (t.separator ? "---" : t.label);
    EXPECT_EQ(tools.mid(0, 6), (QStringList{"Meeting Notes…", "Transcribe Audio File…", "Your Week…",
                                            "History…", "---", "Live Captions"}));

    // A second launch hands over and ends; so does one started with a link.
    QProcess* second = start({});
    ASSERT_TRUE(second->waitForFinished(talvoren::testing::scaled(15000)));
    EXPECT_EQ(second->exitCode(), 0);
    QProcess* link = start({"talvoren://auth?token=" + QString(43, 'a') + "&state=forged"});
    ASSERT_TRUE(link->waitForFinished(talvoren::testing::scaled(15000)));
    EXPECT_EQ(link->exitCode(), 0);
    EXPECT_TRUE(talvoren::testing::waitFor(
        [&] { return QString::fromUtf8(first->peek(1 << 20)).contains("ignored a sign-in link"); }, 10000));
    EXPECT_EQ(first->state(), QProcess::Running);

    // A link too large to hand over (any web page can open one) ends its process with a message:
    // it never goes on as a second app beside the running one.
    QProcess* huge = start({"talvoren://theme?a=111111&c=222222&k=333333&n=" + QString(70000, 'x')});
    ASSERT_TRUE(huge->waitForFinished(15000));
    EXPECT_EQ(huge->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(huge->exitCode(), 1);
    EXPECT_TRUE(huge->readAll().contains("Talvoren is already running and didn't take this link."));
    EXPECT_EQ(first->state(), QProcess::Running);
    // The user clicked it in a browser: the running copy says it didn't open it.
    EXPECT_TRUE(talvoren::testing::waitFor(
        [&] { return QString::fromUtf8(first->peek(1 << 20)).contains("a link could not be opened"); },
        10000));
}

// Stock GNOME shows no tray icons. Started as at login (the login item on) with the Dock setting
// off, the app still opens its window; a panel that starts showing icons later gets its icon.
TEST_F(ShellEndToEnd, withoutATrayTheWindowOpensAndALaterTrayGetsTheIcon) {
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    {
        QDir().mkpath(home.filePath(".config/autostart"));
        QFile entry(home.filePath(".config/autostart/talvoren.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Talvoren\nExec=talvoren\n");
    }
    QProcess* app = start({});
    talvoren::testing::TalkKey display;
    ASSERT_TRUE(display.isOpen());
    EXPECT_TRUE(talvoren::testing::waitFor(
        [&] { return display.windowTitles(app->processId()).contains(QStringLiteral("Talvoren")); }, 30000))
        << display.windowTitles(app->processId()).join(", ").toStdString() << "\n"
        << app->readAll().toStdString();

    TrayHost host;
    ASSERT_TRUE(host.serving);
    host.announceHost();
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return !host.registered().isEmpty(); }, 20000))
        << app->readAll().toStdString();
    EXPECT_EQ(app->state(), QProcess::Running);
}

// A panel still starting at login, or swapped out on a busy machine, tells only seconds later that
// it shows icons, longer than the launch waits for it: the icon still comes once the panel answers.
TEST_F(ShellEndToEnd, aPanelThatAnswersLateStillGetsTheIcon) {
    TrayHost host;
    ASSERT_TRUE(host.serving);
    host.setLatency(3000);
    QProcess* app = start({});
    EXPECT_TRUE(talvoren::testing::waitFor(
        [&] { return !host.registered().isEmpty() || app->state() == QProcess::NotRunning; }, 60000))
        << app->readAll().toStdString()
        << (app->state() == QProcess::Running
                ? talvoren::testing::threadStacks(app->processId()).toStdString()
                : std::string());
    EXPECT_EQ(app->state(), QProcess::Running);
}

// Copies started at the same instant, as a double click on the desktop entry or a burst of links
// opened from a browser does: whichever gets there first is the app, and every other one hands its
// link over and ends, round after round, for the app and the store edition alike, on a machine as
// busy as a loaded one is. However long the app takes to answer there, no copy gives up on it and
// drops what it carried.
TEST_F(ShellEndToEnd, copiesStartedAtTheSameInstantLeaveOneRunning) {
    constexpr int rounds = 3, copies = 12;
    // A sign-in link opens the settings window, which takes the focus.
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    const talvoren::testing::BusyCores load;
    const QString link = "talvoren://auth?token=" + QString(43, 'a') + "&state=forged";
    const QByteArray heard = "ignored a sign-in link";
    for (const QString& binary :
         {QStringLiteral(TALVOREN_BINARY_PATH), QStringLiteral(TALVOREN_STORE_BINARY_PATH)}) {
        // The store edition signs in to nothing: its copies carry no link.
        const bool direct = binary == QStringLiteral(TALVOREN_BINARY_PATH);
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE(::testing::Message() << binary.toStdString() << ", round " << round);
            QList<QProcess*> started;
            // At a tenth of what the spinners get, as on a machine with several times more work
            // than cores: the app takes seconds to start and to answer.
            for (int i = 0; i < copies; ++i)
                started << start(direct ? QStringList{link} : QStringList{}, binary, 10);
            const auto running = [&] {
                QList<QProcess*> left;
                for (QProcess* p : started)
                    if (p->state() != QProcess::NotRunning) left << p;
                return left;
            };
            // Every copy but one ends once the app has its link, which on this machine may take
            // long: waited for as long as the binary's own time allows.
            const bool settled = talvoren::testing::waitFor([&] { return running().size() <= 1; }, 240000);
            QString said;
            for (QProcess* p : started)
                said += QString::fromUtf8(p->peek(1 << 16));
            ASSERT_TRUE(settled) << running().size() << " copies still run\n" << said.toStdString();
            ASSERT_EQ(running().size(), 1) << said.toStdString();
            for (QProcess* p : started)
                if (p->state() == QProcess::NotRunning) {
                    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
                    EXPECT_EQ(p->exitCode(), 0) << said.toStdString();
                }
            QProcess* survivor = running().value(0);
            ASSERT_TRUE(survivor);
            // Each link reached the app, its own as well as those handed over.
            if (direct) {
                EXPECT_TRUE(talvoren::testing::waitFor(
                    [&] { return survivor->peek(1 << 20).count(heard) == copies; }, 30000))
                    << survivor->peek(1 << 20).count(heard) << " of " << copies << " links arrived\n"
                    << said.toStdString();
            }
            // The survivor is the one a later launch hands over to.
            QProcess* later = start({}, binary);
            ASSERT_TRUE(later->waitForFinished(talvoren::testing::scaled(60000)));
            EXPECT_EQ(later->exitCode(), 0) << QString::fromUtf8(later->readAll()).toStdString();
            survivor->terminate();
            if (!survivor->waitForFinished(talvoren::testing::scaled(10000))) survivor->kill();
            survivor->waitForFinished(talvoren::testing::scaled(5000));
        }
    }
}

// A screen reader hears the palette row each Down selects, the command Return will run: the real
// app on the accessibility bus, the desktop's switch on before it starts, as a reader's user has it.
TEST_F(ShellEndToEnd, thePaletteAnnouncesTheRowDownSelects) {
    QDBusMessage on = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    on << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
       << QVariant::fromValue(QDBusVariant(true));
    if (talvoren::BusCalls::call(QDBusConnection::sessionBus(), on, -1).type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "needs the accessibility bus";
    talvoren::testing::DesktopLock lock;
    QProcess* app = start({});
    ASSERT_TRUE(app->waitForStarted(10000));
    talvoren::testing::FocusWatch heard(app->processId());
    ASSERT_TRUE(heard.isListening());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto press = [display](std::initializer_list<KeySym> keys) {
        for (KeySym k : keys)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *k), False, CurrentTime);
        XSync(display, False);
    };
    // The next item a screen reader hears of `role`, skipping the others; none by the deadline.
    const auto nextOf = [&heard](const QString& role, int timeoutMs) -> std::optional<QString> {
        // What is heard comes after the app and the bus have handled the key, however busy.
        timeoutMs = talvoren::testing::scaled(timeoutMs);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs)
            if (const auto line = heard.next(int(timeoutMs - waited.elapsed()));
                line && line->startsWith(role + QLatin1Char('\t')))
                return line->mid(role.size() + 1);
        return std::nullopt;
    };
    // The app's palette keys, once it is up and listening to them.
    std::optional<QString> field;
    for (int attempt = 0; attempt < 10 && !field; ++attempt) {
        press({XK_Control_L, XK_Alt_L, XK_k});
        field = nextOf(QStringLiteral("text"), 3000);
    }
    ASSERT_EQ(field, QStringLiteral("Search commands"));
    press({XK_s});
    press({XK_e});
    press({XK_Down});
    const std::optional<QString> second = nextOf(QStringLiteral("list item"), 5000);
    ASSERT_TRUE(second && !second->isEmpty()) << "Down announced nothing";
    press({XK_Down});
    const std::optional<QString> third = nextOf(QStringLiteral("list item"), 5000);
    ASSERT_TRUE(third) << "the second Down announced nothing";
    EXPECT_NE(*third, *second);
    press({XK_Up});
    EXPECT_EQ(nextOf(QStringLiteral("list item"), 5000), second) << "Up announces the row it goes back to";
    press({XK_Escape});
    XCloseDisplay(display);
}

// Opened on a page from the command line, the window gives the focus (and its ring) to that
// page's own sidebar row, as a screen reader hears it: not to the first row, Home.
TEST_F(ShellEndToEnd, aWindowOpenedOnAPageFocusesThatPagesRow) {
    QDBusMessage on = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    on << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
       << QVariant::fromValue(QDBusVariant(true));
    if (talvoren::BusCalls::call(QDBusConnection::sessionBus(), on, -1).type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "needs the accessibility bus";
    talvoren::testing::DesktopLock lock;
    // With a tray, as on the user's desktop, the app opens no window of its own at start: the
    // window is made for the page.
    TrayHost host;
    ASSERT_TRUE(host.serving);
    QProcess* app = start({QStringLiteral("--open-page"), QStringLiteral("meetings")});
    ASSERT_TRUE(app->waitForStarted(10000));
    talvoren::testing::FocusWatch heard(app->processId());
    ASSERT_TRUE(heard.isListening());
    // The first control of the home window heard taking the focus; its window comes first.
    std::optional<QString> first;
    QElapsedTimer waited;
    waited.start();
    const int deadline = talvoren::testing::scaled(30000);
    while (!first && waited.elapsed() < deadline) {
        const std::optional<QString> line = heard.next(int(deadline - waited.elapsed()));
        if (!line) break;
        const QString role = line->section(QLatin1Char('\t'), 0, 0);
        if (role != QLatin1String("frame") && role != QLatin1String("filler") &&
            role != QLatin1String("window"))
            first = line->section(QLatin1Char('\t'), 1);
    }
    ASSERT_TRUE(first) << "nothing took the focus";
    EXPECT_EQ(*first, QStringLiteral("Meetings"));
}

// A history the app cannot read: the History page the user opens says what was set aside and
// where it is kept, read through the accessibility bus as a screen reader reviews the screen, and
// the file is there as it was.
TEST_F(ShellEndToEnd, theHistoryPageNamesAHistoryItCouldNotRead) {
    QDBusMessage on = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    on << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
       << QVariant::fromValue(QDBusVariant(true));
    if (talvoren::BusCalls::call(QDBusConnection::sessionBus(), on, -1).type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "needs the accessibility bus";
    talvoren::testing::DesktopLock lock;
    talvoren::testing::RealApp app{QStringLiteral(TALVOREN_BINARY_PATH)};
    const QByteArray junk = "[{\"text\": \"half a dictation";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(app.historyFile()).absolutePath()));
    QFile file(app.historyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(junk) == junk.size());
    file.close();

    app.setArguments({QStringLiteral("--open-page"), QStringLiteral("history")});
    QString why;
    ASSERT_TRUE(app.start(&why)) << why.toStdString();
    const QString told = QStringLiteral("Your dictation history couldn't be read, so the list starts empty. "
                                        "The file is kept as it was: "
                                        "~/.local/share/Talvoren/history.unreadable.json");
    std::optional<QStringList> names;
    const bool heard = talvoren::testing::waitFor(
        [&] {
            names = talvoren::testing::shownNames(app.pid());
            return names && names->contains(QStringLiteral("Search history")) && names->contains(told);
        },
        60000);
    EXPECT_TRUE(heard) << "the History page reads:\n"
                       << (names ? names->join(QLatin1Char('\n')).toStdString() : std::string("(nothing)"))
                       << "\n"
                       << app.output().toStdString();
    EXPECT_FALSE(names && names->contains(QStringLiteral("Your dictations will appear here.")));
    QFile kept(QFileInfo(app.historyFile()).path() + QStringLiteral("/history.unreadable.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junk);
}

// Stores the app finds damaged at launch: a settings file of junk, a Scratchpad file that holds no
// notes, and a failed take whose recording claims 48 kHz stereo. Each is set aside as it was and
// the user hears it once, through the screen reader the indicator speaks to, named where it is
// kept; nothing is written over it.
TEST_F(ShellEndToEnd, theDamagedStoresAreToldOnceNamingWhereEachIsKept) {
    if (!talvoren::testing::setScreenReaderEnabled(true)) GTEST_SKIP() << "needs the accessibility bus";
    const auto readerOff = qScopeGuard([] { talvoren::testing::setScreenReaderEnabled(false); });
    talvoren::testing::SpeechServer speech;
    QString why;
    if (!speech.start(QProcessEnvironment::systemEnvironment(), &why)) GTEST_SKIP() << why.toStdString();
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());

    QByteArray junk(16 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + i / 7) & 0xff);
    // A recording of ours, but for a header that claims two channels at 48 kHz.
    QByteArray recording = talvoren::AudioRecorder::wav(talvoren::Samples(16000, 0.1f));
    qToLittleEndian<quint16>(2, recording.data() + 22);
    qToLittleEndian<quint32>(48000, recording.data() + 24);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978'307'200.0;
    const QByteArray record = R"({"appName":"Notes","bundleID":"notes","mode":"dictation","date":)" +
                              QByteArray::number(now, 'f', 0) + "}";
    const struct {
        QString file, kept;
        QByteArray bytes;
        QString told;
    } damaged[] = {
        {".config/Talvoren/Talvoren.conf", ".config/Talvoren/Talvoren.unreadable.conf", junk,
         "Your settings couldn't be read, so defaults are in use."},
        {".local/share/Talvoren/Scratchpad.json", ".local/share/Talvoren/Scratchpad.unreadable.json",
         R"([{"id":"not a note"}])", "Your Scratchpad notes couldn't be read, so Scratchpad starts empty."},
        {".local/share/Talvoren/Failed/last.wav", ".local/share/Talvoren/Failed/last.unreadable.wav",
         recording, "Your last failed dictation's recording couldn't be read, so it can't be tried again."},
    };
    const auto put = [this](const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(home.filePath(file)).path());
        QFile out(home.filePath(file));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    for (const auto& d : damaged)
        ASSERT_TRUE(put(d.file, d.bytes)) << d.file.toStdString();
    ASSERT_TRUE(put(".local/share/Talvoren/Failed/last.json", record));

    qputenv("SPEECHD_ADDRESS", speech.address().toUtf8());
    QProcess* app = start({});
    qunsetenv("SPEECHD_ADDRESS");
    const auto sentence = [](const auto& d) { return d.told + " The file is kept as it was: ~/" + d.kept; };
    const bool heard = talvoren::testing::waitFor(
        [&] {
            const QStringList said = speech.said();
            for (const auto& d : damaged)
                if (!said.contains(sentence(d))) return false;
            return true;
        },
        120000);
    EXPECT_TRUE(heard) << "the speech server was given:\n"
                       << speech.said().join('\n').toStdString() << "\n"
                       << QString::fromUtf8(app->peek(1 << 20)).toStdString();
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.file.toStdString());
        EXPECT_EQ(speech.said().count(sentence(d)), 1);
        QFile kept(home.filePath(d.kept));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), d.bytes);
        QFile in(home.filePath(d.file));
        EXPECT_FALSE(in.open(QIODevice::ReadOnly) && in.readAll() == d.bytes) << "left where it was";
    }
    EXPECT_EQ(app->state(), QProcess::Running);
}

// The words typed into a Scratchpad just opened on its empty state all land in its one note, the
// first one too: opened from the palette of the real app, typed on the keyboard. Once its first
// stop is heard; and typed right after Return with the home window behind the palette, beside a
// busy loop per core, where the window manager gives the focus back to the home window while the
// Scratchpad is still being built and shown.
TEST_F(ShellEndToEnd, theFirstWordTypedIntoANewScratchpadLandsInANote) {
    QDBusMessage on = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    on << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
       << QVariant::fromValue(QDBusVariant(true));
    if (talvoren::BusCalls::call(QDBusConnection::sessionBus(), on, -1).type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "needs the accessibility bus";
    struct Row {
        const char* what;
        QStringList arguments;
        // Whether the typing waits until the Scratchpad's first stop is heard.
        bool waitsForTheWindow;
        bool busy;
    };
    const Row rows[] = {
        {"typed once the Scratchpad's first stop is heard", {}, true, false},
        {"typed right after Return over the home window, the machine busy",
         {QStringLiteral("--open-page"), QStringLiteral("home")},
         false,
         true},
    };
    talvoren::testing::DesktopLock lock;
    const QString file = home.filePath(".local/share/Talvoren/Scratchpad.json");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(file);
        QProcess* app = start(row.arguments);
        ASSERT_TRUE(app->waitForStarted(10000));
        const auto end = qScopeGuard([app] {
            app->terminate();
            if (!app->waitForFinished(talvoren::testing::scaled(5000))) app->kill();
            app->waitForFinished(talvoren::testing::scaled(5000));
        });
        talvoren::testing::FocusWatch heard(app->processId());
        ASSERT_TRUE(heard.isListening());
        Display* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
        const auto heardNext = [&heard](const QString& line, int timeoutMs) {
            // What is heard comes after the app and the bus have handled the key, however busy.
            timeoutMs = talvoren::testing::scaled(timeoutMs);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < timeoutMs)
                if (heard.next(int(timeoutMs - waited.elapsed())) == line) return true;
            return false;
        };
        std::optional<talvoren::testing::BusyCores> busy;
        if (row.busy) busy.emplace();
        // The palette's keys (Ctrl+Alt+K), once the app is up and listening to them.
        constexpr unsigned control = 37, alt = 64, kKey = 45, returnKey = 36;
        bool palette = false;
        for (int attempt = 0; attempt < 10 && !palette; ++attempt) {
            for (unsigned code : {control, alt, kKey})
                XTestFakeKeyEvent(display, code, True, CurrentTime);
            for (unsigned code : {kKey, alt, control})
                XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
            palette = heardNext(QStringLiteral("text\tSearch commands"), 3000);
        }
        ASSERT_TRUE(palette) << "the palette did not open";
        talvoren::testing::TalkKey keys;
        ASSERT_TRUE(keys.type(QStringLiteral("scratchpad")));
        XTestFakeKeyEvent(display, returnKey, True, CurrentTime);
        XTestFakeKeyEvent(display, returnKey, False, CurrentTime);
        XSync(display, False);
        if (row.waitsForTheWindow) {
            ASSERT_TRUE(heardNext(QStringLiteral("push button\tAdd a note"), 20000))
                << "the Scratchpad did not open";
        }
        ASSERT_TRUE(keys.type(QStringLiteral("Dark note text")));
        QString stored;
        talvoren::testing::waitFor(
            [&] {
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly)) return false;
                stored = QString::fromUtf8(f.readAll());
                return stored.contains(QStringLiteral("text\"}"));
            },
            30000);
        // One note, with every word: a first word elsewhere, or a space that pressed New Note, leaves
        // a second note or none.
        EXPECT_EQ(stored.count(QStringLiteral("\"text\":")), 1) << stored.toStdString();
        EXPECT_TRUE(stored.contains(QStringLiteral("\"text\":\"Dark note text\""))) << stored.toStdString();
    }
}

// A window picture that cannot be saved is said, and the app goes on: it still answers its tray.
TEST_F(ShellEndToEnd, aSnapshotThatCannotBeSavedLeavesTheAppRunning) {
    TrayHost host;
    ASSERT_TRUE(host.serving);
    const QString png = home.filePath("missing/home.png");
    QProcess* app = start({"--open-page", "home", "--snapshot", png});
    QByteArray out;
    ASSERT_TRUE(talvoren::testing::waitFor(
        [&] {
            out += app->readAll();
            return out.contains("Couldn't save " + png.toUtf8()) || app->state() == QProcess::NotRunning;
        },
        60000))
        << out.toStdString();
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !host.registered().isEmpty(); }, 20000))
        << out.toStdString();
    const QString status = talvoren::BusCalls::property(
                               QDBusConnection::sessionBus(), host.registered().first().section('/', 0, 0),
                               "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Status", -1)
                               .value_or(QVariant())
                               .toString();
    EXPECT_EQ(status, "Active") << out.toStdString();
    EXPECT_EQ(app->state(), QProcess::Running);
    EXPECT_FALSE(QFileInfo::exists(png));
}

// "--dictate-files": each file through the real dictation path into the focused field, then the
// field's app and text written out, then the app quits.
TEST_F(ShellEndToEnd, dictateFilesTypesEachFileAndWritesTheField) {
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    talvoren::testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("File run probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");

    talvoren::testing::FakeHttpServer provider;
    std::atomic<int> takes = 0;
    provider.setHandler([&](const talvoren::testing::FakeHttpServer::Request& request) {
        if (request.path == QLatin1String("/audio/transcriptions"))
            return talvoren::testing::FakeHttpServer::Response::json(
                QJsonObject{{"text", takes++ == 0 ? "Hello from the first file." : "And the second one."}});
        return talvoren::testing::FakeHttpServer::Response::json(QJsonObject{}, 404);
    });
    QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
    conf.setValue("provider", "custom");
    conf.setValue("baseURL.custom", provider.url());
    conf.setValue("transcriptionModel.custom", "whisper-test");
    conf.setValue("cleanupModel.custom", "fast-test");
    conf.setValue("smartModel.custom", "smart-test");
    conf.setValue("cleanupMode", "off");
    conf.setValue("soundTheme", "off");
    conf.sync();

    const QString raw = home.filePath("take.raw");
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(talvoren::testing::speechPcm());
    }
    const QString wav = home.filePath("take.wav");
    talvoren::testing::runTool(
        "sox", {"-D", "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", raw, wav});
    const QString out = home.filePath("r.txt");
    QProcess* app = start({"--dictate-files", wav + ",," + wav, "--out", out});
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return app->state() == QProcess::NotRunning; }, 60000))
        << app->readAll().toStdString();
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(takes, 2);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << app->readAll().toStdString();
    const QStringList lines = QString::fromUtf8(result.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("app: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "text: Hello from the first file. And the second one.");
    EXPECT_EQ(lines[2], "");
}

// Programs read the desktop's accessibility switch as they start. The launch turns it on, so a
// browser the user opens before the first take shows its fields to that take.
TEST_F(ShellEndToEnd, theLaunchTurnsOnTheDesktopAccessibilitySwitch) {
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    TrayHost host;
    ASSERT_TRUE(host.serving);
    QDBusMessage off = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Set");
    off << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(false));
    ASSERT_EQ(talvoren::BusCalls::call(QDBusConnection::sessionBus(), off, -1).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(talvoren::AccessibilityBus::isEnabled(2000), false);

    QProcess* app = start({});
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return !host.registered().isEmpty(); }, 20000))
        << app->readAll().toStdString();
    EXPECT_TRUE(
        talvoren::testing::waitFor([] { return talvoren::AccessibilityBus::isEnabled(2000) == true; }, 10000))
        << app->readAll().toStdString();
}

// The name on the accessibility bus where `pid`'s toolkit answers a screen reader (the process
// may hold others there); empty while it holds none.
QString accessibleNameOf(const QDBusConnection& a11y, qint64 pid) {
    const QDBusMessage names = QDBusConnection(a11y).call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
    for (const QString& name : names.arguments().value(0).toStringList()) {
        if (!name.startsWith(':')) continue;
        QDBusMessage owner =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        owner << name;
        if (QDBusConnection(a11y).call(owner).arguments().value(0).toLongLong() != pid) continue;
        QDBusMessage root = QDBusMessage::createMethodCall(name, "/org/a11y/atspi/accessible/root",
                                                           "org.freedesktop.DBus.Properties", "Get");
        root << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        if (QDBusConnection(a11y).call(root, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage)
            return name;
    }
    return {};
}

// A panel still starting at login answers seconds late: whatever the launch, the tray watch and
// the toolkit's choice of icon ask it, the app's main thread keeps answering its user meanwhile,
// a screen reader's questions over the accessibility bus and the talk key, each within a second.
TEST(LatePanel, theAppAnswersItsUserWhileThePanelIsLate) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the private desktop and session bus";
    using talvoren::testing::waitFor;
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    ASSERT_TRUE(talvoren::testing::VirtualMic::serverAvailable());
    talvoren::testing::RealApp app(QStringLiteral(TALVOREN_BINARY_PATH));
    app.setPanelLatency(8000);
    QString why;
    ASSERT_TRUE(app.launch(&why)) << why.toStdString();
    const qint64 pid = app.pid();

    QDBusMessage address =
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    const QDBusMessage reply = talvoren::BusCalls::call(QDBusConnection::sessionBus(), address, -1);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QDBusConnection a11y = QDBusConnection::connectToBus(reply.arguments().value(0).toString(),
                                                               QStringLiteral("late-panel-a11y"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("late-panel-a11y")); });
    ASSERT_TRUE(a11y.isConnected());
    QString name;
    ASSERT_TRUE(
        waitFor([&] { return !(name = accessibleNameOf(a11y, pid)).isEmpty() || !app.isRunning(); }, 30000) &&
        !name.isEmpty())
        << "the app never came onto the accessibility bus\n"
        << app.output().toStdString();

    talvoren::testing::TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    auto recording = [pid] {
        return talvoren::testing::VirtualMic::recordingStreamOf(pid, std::nullopt, true).has_value();
    };
    // Once the launch watches the talk key.
    ASSERT_TRUE(waitFor(
        [&] {
            const bool was = recording();
            keys.tap(talvoren::testing::TalkKey::rightControl);
            return waitFor([&] { return recording() != was; }, 1000);
        },
        30000))
        << "the talk key never started a take\n"
        << app.output().toStdString();
    QStringList unanswered;
    QElapsedTimer since;
    since.start();
    // Until the icon shows, which the panel's lateness holds back by several of its answers.
    while (!app.iconRegistered() && app.isRunning() && since.elapsed() < talvoren::testing::scaled(180000)) {
        const qint64 round = since.elapsed();
        // What a screen reader asks first: the application's name, answered by its main thread.
        QDBusMessage get = QDBusMessage::createMethodCall(name, "/org/a11y/atspi/accessible/root",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusPendingCall pending =
            QDBusConnection(a11y).asyncCall(get, talvoren::testing::scaled(60000));
        if (!waitFor([&] { return pending.isFinished(); }, 1000) || pending.isError()) {
            const QString stacks =
                pending.isFinished() ? QString() : talvoren::testing::threadReport(pid).main;
            waitFor([&] { return pending.isFinished(); }, 60000);
            unanswered << stacks;
            unanswered << QStringLiteral("the screen reader at %1 ms, answered %2 ms later %3")
                              .arg(round)
                              .arg(since.elapsed() - round)
                              .arg(pending.error().name());
        }
        // A tap of the talk key starts a take hands-free, the next one ends it.
        const bool wasRecording = recording();
        keys.press();
        keys.release();
        if (!waitFor([&] { return recording() != wasRecording; }, 1000))
            unanswered << QStringLiteral("the talk key at %1 ms").arg(round);
        waitFor([&] { return since.elapsed() >= round + 500; }, 2000);
    }
    if (recording()) keys.tap(talvoren::testing::TalkKey::rightControl);
    EXPECT_GE(since.elapsed(), 8000) << "the icon came before the panel's first answer";
    EXPECT_TRUE(unanswered.isEmpty())
        << "unanswered within a second: " << unanswered.join(", ").toStdString();
    EXPECT_TRUE(app.waitUntilUp(&why)) << why.toStdString();
}

} // namespace
