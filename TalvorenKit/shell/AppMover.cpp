#include "shell/AppMover.h"

#include "platform/Folders.h"
#include "platform/Questions.h"
#include "platform/linux/DesktopEntries.h"
#include "ui/BrandMark.h"
#include "web/Updater.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace talvoren::AppMover {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Copies one file of the release, keeping its mode.
void copyFile(const QString& from, const QString& to) {
    if (!Folders::makePath(QFileInfo(to).absolutePath()))
        fail(QStringLiteral("Couldn't create %1").arg(QFileInfo(to).absolutePath()));
    if (!QFile::copy(from, to)) fail(QStringLiteral("Couldn't copy %1").arg(from));
    QFile::setPermissions(to, QFileInfo(from).permissions());
}

// Into the user's Trash. Qt puts the Trash's files beside the working folder when the data folder
// it lives in is missing (a new account), so that folder is made first.
bool moveToTrash(const QString& path) {
    Folders::makePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return QFile::moveToTrash(path);
}

QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

QList<qint64> processesRunning(const QString& executable) {
    QList<qint64> found;
    const QString target = canonical(executable);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid()) continue;
        struct stat st {};
        if (stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) != 0 ||
            st.st_uid != getuid())
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == target) found << pid;
    }
    return found;
}

} // namespace

std::optional<QString> runningRoot(const QString& executablePath) {
    const QFileInfo exe(executablePath);
    const QDir bin = exe.absoluteDir();
    if (bin.dirName() != QLatin1String("bin")) return std::nullopt;
    return QFileInfo(bin.absolutePath()).absolutePath();
}

bool keepsSource(const QString& root) {
    // Removable media and network mounts are the user's own copies, as a mounted disk image is.
    const QString inside = canonical(root) + QLatin1Char('/');
    for (const char* mount : {"/media/", "/run/media/", "/mnt/"})
        if (inside.startsWith(QLatin1String(mount))) return true;
    return false;
}

bool waitWithoutBlocking(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        // Windows keep repainting and answering while the other copy winds down.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QStringList foreignEntries(const QString& root) {
    // A release has entries only at the top and in bin/: a folder of the user's stands for what it
    // holds and is never walked, so a release unpacked among the home folder's files costs a
    // launch two listings, not a walk of the home folder.
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot);
    };
    const auto own = [](const QFileInfo& info, const char* name, bool folder) {
        return !info.isSymLink() && info.fileName() == QLatin1String(name) &&
               (folder ? info.isDir() : info.isFile());
    };
    QStringList out;
    for (const QFileInfo& info : entries(root)) {
        if (own(info, "VERSION", false)) continue;
        if (!own(info, "bin", true)) {
            out << info.fileName();
            continue;
        }
        for (const QFileInfo& inBin : entries(info.filePath()))
            if (!own(inBin, "talvoren", false)) out << QStringLiteral("bin/") + inBin.fileName();
    }
    out.sort();
    return out;
}

bool isRelease(const QString& root) {
    // The folder is trashed whole after the move: anything of the user's in it, at the top or in
    // bin/ (a ~/bin among the home folder's files, a script put beside the app), makes it not
    // ours to move.
    return QFileInfo(root + QStringLiteral("/VERSION")).isFile() &&
           QFileInfo(root + QStringLiteral("/bin/talvoren")).isFile() && foreignEntries(root).isEmpty();
}

QString offerText(const QStringList& alsoTrashed) {
    QString text =
        QObject::tr("Talvoren needs to live in ~/.local/opt/Talvoren, with an entry in your apps, so "
                    "your desktop finds it and updates can install. This copy goes to the Trash.");
    if (alsoTrashed.isEmpty()) return text;
    // Named, not kept: the installed copy goes whole, and the user can still get it back.
    constexpr qsizetype named = 5;
    QStringList quoted;
    for (const QString& name : alsoTrashed.mid(0, named))
        quoted << QStringLiteral("\u201C%1\u201D").arg(name);
    QString list = quoted.join(QStringLiteral(", "));
    if (alsoTrashed.size() > named)
        list += QObject::tr(" and %n more", nullptr, int(alsoTrashed.size() - named));
    return text + QLatin1Char(' ') +
           QObject::tr("The copy installed there goes to the Trash too, with what else it holds: %1.")
               .arg(list);
}

bool shouldOffer(const QString& root, const QString& installFolder) {
    if (!isRelease(root)) return false;
    const QString here = canonical(root);
    const QString install = canonical(installFolder);
    if (here == install || here.startsWith(install + QLatin1Char('/'))) return false;
    const QString inside = here + QLatin1Char('/');
    if (inside.startsWith(QLatin1String("/usr/")) || inside.startsWith(QLatin1String("/opt/"))) return false;
    return !(here + QLatin1Char('/')).contains(QLatin1String("/build/"));
}

QString desktopEntry(const QString& executable, const QString& icon) {
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=Talvoren\nComment=Dictation and meeting notes\n"
               "Exec=%1 %u\nIcon=%2\nTerminal=false\nCategories=Utility;\n"
               "MimeType=x-scheme-handler/talvoren;\n")
        .arg(DesktopEntries::execProgram(executable), icon);
}

void install(const QString& root, const QString& installFolder, const QString& applicationsFolder) {
    const QString parent = QFileInfo(installFolder).absolutePath();
    if (!Folders::makePath(parent)) fail(QStringLiteral("Couldn't create %1").arg(parent));
    // Staging beside the destination keeps both on one file system, which the rename needs.
    const QString staging =
        parent + QStringLiteral("/.Talvoren-staging-%1").arg(QCoreApplication::applicationPid());
    QDir(staging).removeRecursively();
    try {
        if (!isRelease(root)) fail(QStringLiteral("%1 is not an unpacked Talvoren").arg(root));
        // Only the release itself, never what else its folder may hold by now.
        for (const char* own : {"bin/talvoren", "VERSION"})
            copyFile(root + QLatin1Char('/') + QLatin1String(own),
                     staging + QLatin1Char('/') + QLatin1String(own));
        if (!QFileInfo(staging + QStringLiteral("/bin/talvoren")).isExecutable())
            fail(QStringLiteral("The copy has no bin/talvoren"));
        // The copy that was installed goes to the Trash, where the user can still get it back.
        if (QFileInfo(installFolder).exists() || QFileInfo(installFolder).isSymLink()) {
            if (!moveToTrash(installFolder))
                fail(QStringLiteral("Couldn't move %1 to the Trash").arg(installFolder));
        }
        if (!QDir().rename(staging, installFolder))
            fail(QStringLiteral("Couldn't move the copy into %1").arg(installFolder));
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    const QString icons =
        QFileInfo(applicationsFolder).absolutePath() + QStringLiteral("/icons/hicolor/scalable/apps");
    Folders::makePath(icons);
    // Both are read by the desktop, not only by us; an icon that cannot be written is only missed.
    Folders::replaceFile(icons + QStringLiteral("/talvoren.svg"), BrandMark::svg(QStringLiteral("#6C4BF4")),
                         0644);
    if (!Folders::makePath(applicationsFolder))
        fail(QStringLiteral("Couldn't create %1").arg(applicationsFolder));
    QString why;
    if (!Folders::replaceFile(
            applicationsFolder + QStringLiteral("/talvoren.desktop"),
            desktopEntry(installFolder + QStringLiteral("/bin/talvoren"), QStringLiteral("talvoren"))
                .toUtf8(),
            0644, &why))
        fail(why);
    // Tell the desktop which app opens "talvoren:" links; a missing tool only delays it.
    QProcess::execute(QStringLiteral("update-desktop-database"), {applicationsFolder});
}

void moveIfNeeded(const QString& executablePath, const QString& installFolder,
                  const QString& applicationsFolder, const Host& host) {
    const std::optional<QString> root = runningRoot(executablePath);
    if (!root || !shouldOffer(*root, installFolder)) return;
    if (!host.ask(QFileInfo(installFolder).isDir() ? foreignEntries(installFolder) : QStringList())) return;
    const QList<qint64> others = host.runningCopies();
    if (!others.isEmpty()) {
        host.askToQuit(others);
        // A copy still running after 5 s (in a meeting, say) is left alone: no move this time.
        if (!host.waitFor([&host] { return host.runningCopies().isEmpty(); }, 5000)) {
            host.failed();
            return;
        }
    }
    try {
        install(*root, installFolder, applicationsFolder);
    } catch (const std::exception&) {
        host.failed();
        return;
    }
    // The downloaded copy goes to the Trash, where the user can still get it back; a failure
    // leaves it where it was.
    if (!keepsSource(*root) && isRelease(*root)) moveToTrash(*root);
    if (!host.launch(installFolder + QStringLiteral("/bin/talvoren"), QCoreApplication::arguments().mid(1))) {
        host.failed();
        return;
    }
    host.quit();
}

void moveIfNeeded(const std::function<void()>& releaseInstance) {
    const QString install = Updater::installFolder();
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/applications");
    Host host;
    host.ask = [](const QStringList& alsoTrashed) {
        QMessageBox box;
        box.setText(QObject::tr("Install Talvoren in your home folder?"));
        box.setInformativeText(offerText(alsoTrashed));
        QPushButton* move = box.addButton(QObject::tr("Install"), QMessageBox::AcceptRole);
        // Return keeps the copy where it is: only a deliberate choice installs.
        move->setAutoDefault(false);
        QPushButton* later = box.addButton(QObject::tr("Not Now"), QMessageBox::RejectRole);
        box.setDefaultButton(later);
        box.setEscapeButton(later);
        // Asked at launch, which may be a login's or one from a terminal the user goes on typing
        // in: it shows beside that program, and the launch waits for the answer.
        return Questions::waitForUnasked(box) == move;
    };
    host.failed = [] {
        QMessageBox box;
        box.setText(QObject::tr("Couldn't move Talvoren"));
        box.setInformativeText(
            QObject::tr("Copy the Talvoren folder to ~/.local/opt/Talvoren yourself, then open it from there."));
        box.exec();
    };
    const QString installed = install + QStringLiteral("/bin/talvoren");
    host.runningCopies = [installed] { return processesRunning(installed); };
    // A running copy holds the hand-over socket, so it is asked through the desktop's session: the
    // user quits it. Nothing is ever killed.
    host.askToQuit = [](const QList<qint64>&) {
        QMessageBox::information(nullptr, QObject::tr("Talvoren is running"),
                                 QObject::tr("Quit the Talvoren that is running, then choose OK."));
    };
    host.waitFor = waitWithoutBlocking;
    host.launch = [releaseInstance](const QString& program, const QStringList& arguments) {
        // The new copy must find no running instance to hand its launch to.
        if (releaseInstance) releaseInstance();
        return QProcess::startDetached(program, arguments);
    };
    host.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    moveIfNeeded(QCoreApplication::applicationFilePath(), install, applications, host);
}

} // namespace talvoren::AppMover
