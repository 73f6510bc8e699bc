#pragma once

#include "settings/SharedTypes.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace talvoren {

class AppSettings;

// Keeps the dictionary, snippets and per-app tone rules in step through "Talvoren Shared.json"
// in a folder the user chooses; a file-sharing service carries the file between machines.
//
// Main thread; the folder and file work of a round runs off it.
class FolderSync : public QObject {
    Q_OBJECT

public:
    static constexpr const char* fileName = "Talvoren Shared.json";
    // A shared file this large is not ours; it is left unread.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    struct Payload {
        int version = 1;
        QDateTime updated;
        QStringList dictionary;
        QList<Snippet> snippets;
        QList<AppToneRule> toneRules;

        QJsonObject toJson() const;
        // Every key required with its type, "updated" in whole UTC seconds with "Z".
        static std::optional<Payload> fromJson(const QJsonObject& json);
    };

    // What reading the shared file found.
    struct Remote {
        enum class State { missing, readable, unreadable } state = State::missing;
        std::optional<Payload> payload;
        QString error; // for `unreadable`
    };

    explicit FolderSync(AppSettings& settings, QObject* parent = nullptr);
    static FolderSync& shared();

    static Payload merge(const Payload& local, const std::optional<Payload>& remote);
    static bool sameContent(const Payload& a, const Payload& b);
    // Pretty-printed with sorted keys, `updated` set to `now`, written atomically (0600). Throws
    // std::runtime_error with the system's description.
    static void write(Payload payload, const QString& path, const QDateTime& now);
    // Reads the file only when it is a regular file under the size limit.
    static Remote read(const QString& path);
    // The folder the user chose as it is stored: with every link in its path resolved now, so that
    // one put in its place later is refused rather than followed.
    static QString resolved(const QString& chosen);
    // No iCloud Drive here: any folder the user picks (a synced one works).
    static bool iCloudAvailable() { return false; }

    std::optional<QDateTime> lastSynced() const { return m_lastSynced; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool busy() const { return m_busy; }

    void start();
    // Starts one round; returns at once.
    void syncNow();

Q_SIGNALS:
    void changed();
    void roundEnded();

private:
    void apply(const Payload& merged, const Payload& snapshot);
    void finish(const std::optional<QString>& error);

    AppSettings& m_settings;
    std::optional<QDateTime> m_lastSynced;
    std::optional<QString> m_lastError;
    bool m_busy = false;
    bool m_applying = false;
    bool m_again = false;
    QTimer m_debounce;
    QTimer m_timer;
};

} // namespace talvoren
