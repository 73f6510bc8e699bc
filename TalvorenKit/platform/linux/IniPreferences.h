#pragma once

#include "platform/Preferences.h"
#include "platform/linux/IniText.h"

#include <QMap>
#include <QSet>
#include <QSettings>

#include <optional>

namespace talvoren {

// A preferences domain in one INI file, through QSettings. Every write reaches the file before
// it returns: a crash right after a change must not lose it.
//
// QSettings never writes the file itself: it replaces the file even when the disk was full and
// only part of it landed. Its INI text is made in a file beside it, checked by reading it back,
// and only then put in the file's place. A change that could not be stored stays in memory (and
// is read back as made) and goes out with the next write that succeeds.
class IniPreferences final : public Preferences {
public:
    // Dictionary, snippets, themes and usage counters of years take a few megabytes.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // A file is read up to this much, so that one value past the ceiling costs only itself.
    static constexpr qint64 maxReadBytes = 4 * maxFileBytes;

    explicit IniPreferences(const QString& filePath);
    ~IniPreferences() override;
    IniPreferences(const IniPreferences&) = delete;
    IniPreferences& operator=(const IniPreferences&) = delete;

    QVariant value(const QString& key) const override;
    bool contains(const QString& key) const override;
    bool setValue(const QString& key, const QVariant& value) override;
    bool remove(const QString& key) override;
    QStringList allKeys() const override;
    void sync() override;

    QString filePath() const { return m_path; }
    // Why the last write failed; empty once one succeeds.
    QString lastError() const { return m_lastError; }
    QString writeFailure() const override;

private:
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    std::optional<Stamp> stamp() const;
    // Whether the file may be read: a missing one, or a regular file within maxReadBytes. QSettings
    // reads whatever is there whole, and a pipe in the file's place would hang it for good.
    bool readable() const;
    // Has QSettings read the file: the file itself, or, when a line of it cannot be read
    // (IniText::clean), a copy without those lines, so each costs only itself at every read and write.
    void readFile();
    // At launch in the app: a file read through a cleaned copy is put right in its place, the file as
    // it was kept aside and what was left out told.
    void settleCleaned();
    // The file whose lines were left out of what was read kept aside as it was (and told, in the
    // app) before anything is written in its place; false when it could not be moved.
    bool keepLeftOut();
    void readFrom(const QString& path);

    // Stores the pending changes now, in a file only the user can read.
    bool write();
    // The whole domain as INI text (ours where it can be, else QSettings'), read back whole by
    // QSettings, with the entries kept from the file in their places; none when it could not be made.
    std::optional<QByteArray> iniText();
    void keepUndecodable();
    QByteArray withUndecodable(const QByteArray& text) const;

    QString m_path;
    // The file could not be read nor moved aside: it is left as it is, reads as empty, and the next
    // write moves it aside before putting a new file in its place.
    bool m_refused = false;
    mutable std::optional<QSettings> m_settings;
    // The cleaned copy QSettings reads instead of the file, and what was left out of it.
    QString m_copy;
    std::optional<IniText::Cleaned> m_cleaned;
    // Entries, as found in the file, that QSettings cannot decode or would not write back as found
    // (a serialized value cut short). QSettings would rewrite them as "@Invalid()" or as what it
    // made of them with the next change of any key; they stay until their own key changes.
    struct Kept {
        QByteArray text;
        bool open = false; // it ran to the end of the file, and must stay last
    };
    QMap<QString, Kept> m_undecodable;
    // The file as it was at the last sync; none when it must be read at the next.
    std::optional<Stamp> m_synced;
    // Changes not in the file yet: values set, and keys removed.
    QMap<QString, QVariant> m_unsaved;
    QSet<QString> m_removed;
    QString m_lastError;
    int m_lastErrno = 0;
    // The last write was refused for its size.
    bool m_tooLarge = false;
};

} // namespace talvoren
