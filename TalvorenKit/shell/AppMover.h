#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvoren {

// Offers to install the running copy as the per-user app (~/.local/opt/Talvoren, with a desktop
// entry that also answers "talvoren:" links) and to start again from there.
namespace AppMover {

// Where the running copy lives: the folder holding bin/talvoren. None when it is not laid out so.
std::optional<QString> runningRoot(const QString& executablePath);
// What is below `root`, at any depth, that is not a release's own (VERSION and bin/talvoren,
// regular files, in the folder bin): relative paths, sorted; a folder that is not the release's
// stands for what it holds.
QStringList foreignEntries(const QString& root);
// Whether `root` is an unpacked release: its bin/talvoren and VERSION, and nothing else.
bool isRelease(const QString& root);
// The offer's sentence, naming what else goes to the Trash with the installed copy.
QString offerText(const QStringList& alsoTrashed);
// Whether to offer the move for a copy at `root`: only for an unpacked release, and not when it
// is already the installed one, a build folder or a distribution package.
bool shouldOffer(const QString& root, const QString& installFolder);
// Whether a copy at `root` stays after the move instead of going to the Trash: one on removable
// media or a mounted share.
bool keepsSource(const QString& root);
// Checks `done` every 100 ms while the event loop goes on serving windows, up to `ms`; false on
// time-out.
bool waitWithoutBlocking(const std::function<bool()>& done, int ms);

struct Host {
    // "Move to Applications?" naming what, beside the release's own, the installed copy that goes
    // to the Trash holds (offerText): true for the move.
    std::function<bool(const QStringList& alsoTrashed)> ask;
    std::function<void()> failed;
    // Processes of this user running the installed copy, other than us.
    std::function<QList<qint64>()> runningCopies;
    // Asks them to quit; they finish what they are doing (a meeting) first.
    std::function<void(const QList<qint64>&)> askToQuit;
    // Polls until `done` or the deadline; false on time-out.
    std::function<bool(const std::function<bool()>& done, int ms)> waitFor;
    // Starts the installed copy; false when it cannot start.
    std::function<bool(const QString& program, const QStringList& arguments)> launch;
    std::function<void()> quit;
};

// Copies the release at `root` (its bin/talvoren and VERSION) into a staging folder beside
// `installFolder`, moves the installed copy to the Trash and puts the new one in its place (a
// failed copy leaves the installed app as it was). Writes the desktop entry into
// `applicationsFolder`. Throws std::runtime_error with the reason.
void install(const QString& root, const QString& installFolder, const QString& applicationsFolder);

// The launch step: nothing when the copy is where it belongs; else the question, the move and
// the relaunch.
void moveIfNeeded(const QString& executablePath, const QString& installFolder,
                  const QString& applicationsFolder, const Host& host);
// The same for this process with the desktop's alerts; `releaseInstance` gives up the
// single-instance socket before the new copy starts.
void moveIfNeeded(const std::function<void()>& releaseInstance);

// The desktop entry of the installed app.
QString desktopEntry(const QString& executable, const QString& icon);

} // namespace AppMover
} // namespace talvoren
