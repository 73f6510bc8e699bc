/*
 * Keeps the start-at-login setting as a desktop entry in an autostart folder. The file is the
 * whole state: enabling rewrites it, disabling deletes it, and asking reads it again, so a change
 * made by another program is seen.
 */
#include "platform/LoginItem.h"

#include "platform/Folders.h"
#include "platform/linux/DesktopEntries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace talvoren {

AutostartEntry::AutostartEntry(QString folder, QString executable)
    : m_folder(std::move(folder)), m_executable(std::move(executable)) {}

QString AutostartEntry::path() const {
    return QDir(m_folder).filePath(QStringLiteral("talvoren.desktop"));
}

bool AutostartEntry::isEnabled() const {
    const Folders::SmallFile file = Folders::readSmallFile(path(), 1024 * 1024);
    if (file.status != Folders::SmallFile::Status::ok) return false;
    // Trimming also drops the carriage return of CRLF line ends, so "Hidden=true\r" still turns
    // the entry off.
    for (const QString& untrimmed : QString::fromUtf8(file.data).split(QLatin1Char('\n'))) {
        const QString line = untrimmed.trimmed();
        if (line.compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0) return false;
        if (line.compare(QLatin1String("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool AutostartEntry::setEnabled(bool on) {
    // An entry already absent counts as success, so disabling twice returns true; only a failed
    // removal gives false.
    if (!on) return !QFile::exists(path()) || QFile::remove(path());
    if (!Folders::makePath(m_folder)) return false;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Talvoren\nExec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(DesktopEntries::execProgram(m_executable));
    // A desktop entry is read by the session, not only by us.
    return Folders::replaceFile(path(), text.toUtf8(), 0644);
}

LoginItem& LoginItem::system() {
    // Built on the first call, which must come after the QCoreApplication exists, as
    // applicationFilePath() depends on it.
    static AutostartEntry entry(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                    .filePath(QStringLiteral("autostart")),
                                QCoreApplication::applicationFilePath());
    return entry;
}

} // namespace talvoren
