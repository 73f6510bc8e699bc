// Run by the build: works out the live preview's word list and language model from the system's
// speech model into the app's data folder, so a new install's first takes load the cut-down model
// rather than the full one, twice its memory, and no install has to spend a child process on it.
#include "platform/linux/PocketSphinxRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

using namespace talvoren;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: talvoren-speech-files FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!PocketSphinxRecognizers::writePreviewFiles(folder)) {
        // Not a failed build: without these files the app makes them itself after its first take.
        std::fprintf(stderr, "talvoren-speech-files: the speech model in %s could not be read\n",
                     qPrintable(PocketSphinxRecognizers::defaultModelDir()));
        return 0;
    }
    // The app's own data, made from a public model: everyone who runs the app reads it.
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    for (const QString& file : QDir(folder).entryList(QDir::Files))
        QFile::setPermissions(folder + QLatin1Char('/') + file, readable);
    QFile::setPermissions(folder, readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return 0;
}
