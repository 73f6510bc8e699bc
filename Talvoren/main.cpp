#include "Version.h"
#include "cli/CLI.h"
#include "dictation/FailedStore.h"
#include "platform/Clipboard.h"
#include "platform/DamageNotices.h"
#include "platform/Folders.h"
#include "platform/KeyInput.h"
#include "platform/Preferences.h"
#include "platform/Questions.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "platform/SystemLibraries.h"
#include "platform/UserNotifications.h"
#include "settings/InterfaceLanguage.h"
#include "settings/Keychain.h"
#include "settings/LegacyMigration.h"
#include "shell/AppDelegate.h"
#include "shell/DeveloperArguments.h"
#include "shell/QuitHold.h"
#include "ui/ViewStyle.h"
#ifdef TALVOREN_EDITION_STORE
#include "store/LiteAppDelegate.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

using namespace talvoren;

namespace {

#ifdef TALVOREN_EDITION_STORE
constexpr CLI::Program edition = CLI::Program::store;
constexpr const char* programName = "talvoren-store";
#else
constexpr CLI::Program edition = CLI::Program::direct;
constexpr const char* programName = "talvoren";
#endif

// How long a file run's process may stay for the clipboard it gives back.
constexpr int keptOffersMs = 60 * 1000;

int refuse(const QString& option) {
    std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help' to see the options.\n", programName,
                 option.toLocal8Bit().constData(), programName);
    return 2;
}

// Links the app was started with ("talvoren:…" from the desktop's handler, or a file URL).
QStringList links(const QStringList& args) {
    QStringList found;
    for (const QString& arg : args.mid(1))
        if (arg.startsWith(QLatin1String("talvoren:"), Qt::CaseInsensitive) ||
            arg.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            found << arg;
    return found;
}

// The MCP modes are served by talvoren-mcp beside this program: it loads none of the libraries
// the app draws, records or recognises with. The process keeps its id and standard streams;
// without that program the server runs here.
void handOverToMCPServer(char* argv[]) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) return;
    std::string path(self, size_t(length));
    path = path.substr(0, path.rfind('/') + 1) + "talvoren-mcp";
    ::execv(path.c_str(), argv);
}

// The running copy never answered (stopped, or stuck for minutes): said as the desktop's
// notification, or in a window where no notification service takes it.
void tellNotAnswered(bool withLink) {
    const QString title = QStringLiteral("Talvoren isn't answering");
    const QString body =
        withLink
            ? QStringLiteral("Talvoren is already running but didn't answer, so the link you opened wasn't "
                             "passed to it. Open it again once Talvoren answers.")
            : QStringLiteral("Talvoren is already running but didn't answer. If it stays stuck, end it and "
                             "start Talvoren again.");
    if (UserNotifications::postBeforeExit(title, body)) return;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    // Said long after the user's launch, while they may type elsewhere: beside that program.
    QMessageBox box(QMessageBox::Warning, title, body, QMessageBox::Ok);
    Questions::waitForUnasked(box);
}

} // namespace

int main(int argc, char* argv[]) {
    // Fixed instead of glibc's moving thresholds, which rise with the first large block freed: a
    // take's buffers of a few megabytes are then mapped and given back as soon as they are freed,
    // and a thread's heap is trimmed once more than 128 KB lies free at its top, where both would
    // otherwise stay with the idle app take after take.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // Each thread that allocates may get a heap of its own, up to eight per core, and every heap
    // keeps some pages of its own after a trim: the take's short-lived workers left ten of them.
    ::mallopt(M_ARENA_MAX, 2);
    // A write past the file-size limit then fails with EFBIG, as one on a full disk fails with
    // ENOSPC, and is reported the same way instead of killing the app. Caught rather than ignored,
    // so the programs the app starts get the default back.
    struct sigaction noKill {};
    noKill.sa_handler = [](int) {};
    ::sigaction(SIGXFSZ, &noKill, nullptr);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CLI::setArguments(args);
    // Before any thread starts; the MCP server runs as a program of its own.
    const CLI::LaunchMode mode = CLI::launchMode(args);
    if (mode != CLI::LaunchMode::mcp && mode != CLI::LaunchMode::mcpHTTP) SystemLibraries::prepare();

    // Only the app tells the user of a file of theirs it could not read; elsewhere such a file stays
    // where it is, for the app to set aside and tell at its next launch.
    if (CLI::launchMode(args) != CLI::LaunchMode::app) DamageNotices::leaveFilesInPlace();
    switch (CLI::launchMode(args)) {
    case CLI::LaunchMode::mcp: {
        handOverToMCPServer(argv);
        QCoreApplication app(argc, argv);
        return CLI::runMCP();
    }
    case CLI::LaunchMode::mcpHTTP: {
        handOverToMCPServer(argv);
        QCoreApplication app(argc, argv);
        return CLI::runMCPHTTP();
    }
    case CLI::LaunchMode::command: {
        if (CLI::drawsViews(args)) {
            // Pictures of views need no screen: headless unless a platform is named.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            ViewStyle::install();
            return CLI::run();
        }
        QCoreApplication app(argc, argv);
        return CLI::run();
    }
    case CLI::LaunchMode::demo: {
        // The store edition has no recording indicator to show.
        if (edition == CLI::Program::store) return refuse(QStringLiteral("--demo-pill"));
        QApplication app(argc, argv);
        ViewStyle::install();
        KeyInput::prepareOnFirstField();
        return CLI::runDemo();
    }
    case CLI::LaunchMode::app:
        break;
    }

    // The toolkit compiles every pattern to machine code three times over (whole and partial
    // matches), and the app's cleanup patterns live as long as it does: some 3 MB kept resident to
    // save a few microseconds on a take's text. The toolkit reads the switch with the first pattern
    // it compiles; the programs the app starts do not inherit it.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) {
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
        (void)QRegularExpression(QStringLiteral("a")).isValid();
        qunsetenv("QT_ENABLE_REGEXP_JIT");
    }

    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(CLI::usage(edition).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        std::printf("Talvoren %s\n", TALVOREN_VERSION);
        return 0;
    }
    // A mistyped option must not start the app, nor bring a running one forward.
    if (const std::optional<QString> unknown = CLI::unknownAppOption(args, edition)) return refuse(*unknown);
    // Nor one whose output could not be written where it is named.
    if (const std::optional<QString> why = DeveloperArguments::refusedOutput(args)) {
        std::fprintf(stderr, "%s: %s\n", programName, why->toLocal8Bit().constData());
        return 1;
    }
    // Before the application object, so everything it creates reads the migrated setup.
    LegacyMigration::run();
    InterfaceLanguage::applyAtLaunch(*PreferencesDomains::standard());

    QApplication app(argc, argv);
    ViewStyle::install();
    KeyInput::prepareOnFirstField();
    QGuiApplication::setDesktopFileName(QStringLiteral("talvoren"));
    // Untitled dialogs and the window class (the name other programs and the app's own history
    // show for its windows) carry the product's name, not the executable's.
    QCoreApplication::setApplicationName(QStringLiteral("Talvoren"));
    // The app lives in the tray: closing its last window does not end it.
    app.setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    const QStringList opened = links(args);
    // A run that dictates files or takes a picture and ends is done by this launch or not at all:
    // the copy that runs is neither handed it nor brought forward.
    if (const std::optional<QString> run = DeveloperArguments::endingRun(args); run && !instance.listen()) {
        std::fprintf(stderr, "%s: Talvoren is already running: quit it, then run %s again.\n", programName,
                     run->toLocal8Bit().constData());
        return 1;
    }
    const SingleInstance::HandOver launch =
        SingleInstance::listening() ? SingleInstance::HandOver::noneRunning : instance.claim(opened);
    if (launch == SingleInstance::HandOver::taken) return 0;
    if (launch == SingleInstance::HandOver::refused) {
        // A link it would not take (too long to hand over) is still said where the user is: the
        // running copy gets a short stand-in that it does not know, and tells so.
        const bool told =
            !opened.isEmpty() &&
            instance.handOver({QStringLiteral("talvoren://refused-link")}) == SingleInstance::HandOver::taken;
        // Two copies would write the same settings and history: this one ends.
        std::fputs(told ? "talvoren: Talvoren is already running and didn't take this link.\n"
                        : "talvoren: Talvoren is already running but didn't answer.\n",
                   stderr);
        // Started from the desktop there is no terminal to read that on.
        if (!told) tellNotAnswered(!opened.isEmpty());
        return 1;
    }
    // What a killed run left of the user's voice on its way to a recogniser goes now.
    Folders::removeLeftoverTemp();
    // And what a write cut off by a crash left beside our own files (meetings sweep their own).
    for (const QString& folder :
         {Folders::appData(), FailedStore::directory(), PreferencesDomains::configFolder()})
        Folders::removeLeftoverWrites(folder);
    // A locked keyring asks once for all the secrets, in the background, while the app starts.
    Keychain::readAtLaunch(Keychain::systemStore());
    // A quit waits for the secrets still on their way to the keyring.
    QuitHold::install(&app);

#ifdef TALVOREN_EDITION_STORE
    // The store edition: clipboard dictation from its own delegate, hot key and panel.
    LiteAppDelegate delegate(LiteAppDelegate::Services::application());
    QObject::connect(&instance, &SingleInstance::activated, &delegate, [&delegate] { delegate.reopen(); });
    delegate.applicationDidFinishLaunching();
    const int code = app.exec();
    QuitSignals::endOnTermination();
    return code;
#else
    int code = 0;
    {
        AppDelegate delegate(AppDelegate::Services::application([&instance] { instance.release(); }));
        QObject::connect(&instance, &SingleInstance::activated, &delegate,
                         [&delegate](const QStringList& handed) { delegate.reopen(handed); });
        delegate.applicationDidFinishLaunching();
        if (!opened.isEmpty()) delegate.reopen(opened);
        code = app.exec();
    }
    QuitSignals::endOnTermination();
    // A file run ends with the user's clipboard and selection given back: they go with the
    // process, so it stays, with nothing else of the app, until they are taken over. The next
    // launch is a new app meanwhile.
    if (DeveloperArguments::fileRun(args)) {
        instance.release();
        Clipboards::keepOffersUntilTakenOver(keptOffersMs);
    }
    return code;
#endif
}
