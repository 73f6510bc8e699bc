#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <optional>

#include <sys/types.h>

namespace talvoren::Folders {

// ~/.local/share/Talvoren (XDG data home): stores, models, meetings.
QString appData();
// ~/.local/state/Talvoren/logs (XDG state home): the trace log.
QString logs();

// The user's private folder for short-lived files (recordings on their way to an encoder or a
// recogniser): $XDG_RUNTIME_DIR/Talvoren when the session has a private runtime folder, else
// ~/.cache/Talvoren/tmp. Created on use with mode 0700; a folder that is not a real directory
// owned by the user is refused. Empty when no private folder can be had.
QString privateTemp();
// Creates the empty file `fileName` with mode 0600 in this process's own folder inside
// privateTemp(), failing when it already exists. The full path, or empty on failure. The caller
// removes the file after use.
QString createPrivateTempFile(const QString& fileName);
// Removes what processes that are gone left in privateTemp() (a recording on its way to the
// recogniser when the app was killed): the app calls it once at launch.
void removeLeftoverTemp();
// Removes from `folder` (not below it) what writes cut off by a crash left beside their files:
// replaceFile's hidden temporary files, and the settings' staged copies. With `names`, only
// those of the files so named, for a folder others own (a shared folder, another app's). A
// file written now is left alone, and so is one made in the last `minimumAgeSeconds`: its writer
// may not have locked it yet. 0 is for a caller that holds off every writer of those names.
void removeLeftoverWrites(const QString& folder, const QStringList& names = {}, int minimumAgeSeconds = 60);

// Creates `path` and its missing parents, each folder made 0700 whatever the umask; folders
// that are there already stay as they are. False when it is not a folder afterwards.
bool makePath(const QString& path);

// Files that hold the user's words, voice or keys live in folders only the user can enter and
// are readable by the user alone. These helpers are how every store gets there.

// Creates `path` (and missing parents) and makes the folder itself 0700, tightening a folder of
// ours that is looser; below appData() every folder from appData() down is made so. False when
// it cannot be made, or when it is a link or someone else's.
bool ensurePrivateDir(const QString& path);
// Writes `data` whole and atomically to `path` as a 0600 file in a private folder (created as
// above). On failure returns false and, when `error` is given, a sentence saying why; the old
// file is then left as it was.
bool writePrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr);
// Whether `path` may take a file the user named: nothing is there yet, or a regular file (a link
// counts as what it names). A pipe, a socket, a device or a folder is refused, with the sentence
// why and errno set: a write would hang on the pipe, feed the device, or put a file where the
// user keeps something else. Callers check before long work, so the user learns it at once.
bool canWriteNamedFile(const QString& path, QString* error = nullptr);
// Writes `data` whole to the file the user named at `path` with `mode`, after canWriteNamedFile():
// every writer to a path the user names goes through here. The file is replaced atomically;
// a symbolic link there stays and the file it names is written (made where it names one that is
// not there yet); a file with other names (hard links) is written in place, so every name keeps
// it, after its room on the disk is taken. A mode looser than `mode` is tightened, never widened.
bool writeNamedFile(const QString& path, const QByteArray& data, mode_t mode, QString* error = nullptr);
// Where the symbolic links at `path` lead: the last name that is no link (a file, or nothing yet),
// or `path` itself. None, with errno set, for a loop or a link that cannot be read.
std::optional<QString> linkTarget(const QString& path);
// writeNamedFile() as a 0600 file, leaving its folder as it is: for files of the user's words or
// voice saved where the user chose.
bool writeOwnFile(const QString& path, const QByteArray& data, QString* error = nullptr);
// A file of the app's own (a store's, the synced file in a shared folder) written as a 0600 file
// after canWriteNamedFile(): replaced whole, a link in its place replaced too, never written
// through, since nobody named it.
bool replaceOwnFile(const QString& path, const QByteArray& data, QString* error = nullptr);
// The same, for a file the app reads back only below `readLimit` bytes (the ceiling its reader
// gives readSmallFile): data that large is refused as a failed write is, the old file left as it
// was, errno EFBIG and the sentence saying so. What the app writes, it can always read back.
bool writePrivateFile(const QString& path, const QByteArray& data, qint64 readLimit,
                      QString* error = nullptr);
bool writeOwnFile(const QString& path, const QByteArray& data, qint64 readLimit, QString* error = nullptr);
// Whether `data` stays below `readLimit`; when not, the refusal as the writers above give it.
bool fitsReader(const QString& path, const QByteArray& data, qint64 readLimit, QString* error = nullptr);
// The writer under both: `data` goes to a new file beside `path` with `mode`; every write, the
// flush to the disk and the close are checked before it takes the old file's place. On failure
// (a full disk, a file-size limit) the old file is left byte for byte, nothing is left beside
// it, and false comes back with a sentence naming the path and the system's reason (and errno
// set to that reason). A crash mid-way leaves a hidden ".name.XXXXXX" for removeLeftoverWrites.
// A link at `path` is replaced by the file, never written through.
bool replaceFile(const QString& path, const QByteArray& data, mode_t mode, QString* error = nullptr);
// Makes an existing regular file of ours 0600 (a file from an earlier version may be looser).
// True when the file is missing or now private.
bool makeFilePrivate(const QString& path);
// Moves a store's file that could not be read out of the way, so the next save cannot replace
// what the user had: "name.json" becomes "name.unreadable.json" (then "-2", "-3"...) beside it,
// never over a file already there. True when the file is gone from `path`; `aside` then names
// where it went (empty when it was gone already).
bool setAsideUnreadable(const QString& path, QString* aside = nullptr);

// How a reader refuses a file the user named: "The file “path” couldn’t be read: " and `why`.
QString unreadable(const QString& path, const QString& why);
// `why` for a pipe, a device, a socket or a folder where a file was to be read.
QString notRegular();

// Why a write failed (an errno), for the middle of a sentence: "the disk is full" for a full disk,
// a quota or a file-size limit, which are all a full disk to the user; else the system's reason.
QString writeFailure(int code);

// A folder opened once along its whole path with no link followed at any step, for work inside
// it that no link swapped in later, anywhere on the path, can send elsewhere: the names path()
// gives lead into the folder that was opened, whatever is at its path now. With `makeMissing`,
// folders missing on the way are made (0700), never through a link. Invalid when a step of the
// path is a link or no folder (`linked()`), or could not be opened or made.
class PinnedFolder {
public:
    explicit PinnedFolder(const QString& path, bool makeMissing = false);
    ~PinnedFolder();
    PinnedFolder(const PinnedFolder&) = delete;
    PinnedFolder& operator=(const PinnedFolder&) = delete;

    bool isValid() const { return m_fd >= 0; }
    bool linked() const { return m_error == ELOOP || m_error == ENOTDIR; }
    // The name inside the pinned folder, as a path for the helpers here.
    QString path(const QString& name) const;
    // `text` with every path() form of the folder put back as the folder's own path: for sentences.
    QString named(QString text) const;

private:
    QString m_path;
    QString m_handle;
    int m_fd = -1;
    int m_error = 0;
};

// A file read whole, for every store of ours and for files that come from elsewhere (a shared
// folder, an imported theme): only a regular file below `maxBytes` is read, so a device, a pipe or
// a runaway file can neither hang nor flood the reader. Checked on the open file, not on its name.
// A refused file is not touched; each store treats it as one it cannot read.
struct SmallFile {
    enum class Status { ok, missing, notRegular, tooLarge, unreadable };
    Status status = Status::missing;
    QByteArray data;
    QString message; // the system's description, for every status but ok and missing
};
// `refuse` reads a link at `path` as notRegular, never what it names: for a folder others write.
enum class Links { follow, refuse };
SmallFile readSmallFile(const QString& path, qint64 maxBytes, Links links = Links::follow);

} // namespace talvoren::Folders
