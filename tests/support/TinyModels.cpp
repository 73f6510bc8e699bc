#include "support/TinyModels.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

namespace talvoren::TinyModels {

QString make(const QJsonArray& entries) {
    QTemporaryFile entriesFile;
    if (!entriesFile.open()) return QStringLiteral("no temporary file");
    entriesFile.write(QJsonDocument(entries).toJson());
    entriesFile.flush();
    QProcess python;
    // The system interpreter: it is the one with Debian's onnx package.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TALVOREN_TEST_MODELS_DIR "/make_models.py"), entriesFile.fileName()});
    if (!python.waitForFinished(120000)) return QStringLiteral("python3 did not finish");
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError());
    return {};
}

} // namespace talvoren::TinyModels
