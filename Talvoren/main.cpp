#include "cli/CLI.h"
#include "settings/LegacyMigration.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace talvoren;

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    CLI::setArguments(args);

    switch (CLI::launchMode(args)) {
    case CLI::LaunchMode::mcp: {
        QCoreApplication app(argc, argv);
        return CLI::runMCP();
    }
    case CLI::LaunchMode::mcpHTTP: {
        QCoreApplication app(argc, argv);
        return CLI::runMCPHTTP();
    }
    case CLI::LaunchMode::command: {
        QCoreApplication app(argc, argv);
        return CLI::run();
    }
    case CLI::LaunchMode::demo: {
        QApplication app(argc, argv);
        return CLI::runDemo();
    }
    case CLI::LaunchMode::app:
        break;
    }

    if (args.contains(QStringLiteral("--version"))) {
        std::printf("Talvoren %s\n", TALVOREN_VERSION);
        return 0;
    }
    // Before the application object, so everything it creates reads the migrated setup.
    LegacyMigration::run();
    // The menu-bar application is not part of this build yet.
    std::printf("usage: talvoren --transcribe FILE | --file FILE | --command TEXT | --preview FILE | "
                "--stream-test FILE | --polish-batch FILE\n");
    return 2;
}
