#pragma once

#include "settings/SharedTypes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace talvoren {

// One finished dictation: what was said, what was typed, where, and which engines ran.
struct HistoryItem {
    QUuid id = QUuid::createUuid();
    QDateTime date;   // the end of the take
    QString appName;  // display name of the destination
    QString bundleID; // may be empty
    QString raw;      // transcript before clean-up
    QString text;     // the final text
    Tone tone = Tone::casual;
    double duration = 0; // seconds of recorded audio; 0 when unknown
    QString cleanup;     // "off", "fast", "rules", "api", "apple", "snippet", or a mode label
    std::optional<DictationMode> mode;
    std::optional<QString> transcriber;
    std::optional<qint64> latencyMs;
    std::optional<QString> languageNote;

    // Runs of non-white-space characters in `text`.
    int wordCount() const;
    // The audio stayed on this computer and no cloud model touched the text.
    bool stayedOnDevice() const;

    // Optional fields are left out when absent. Reading needs every other key, a known tone and
    // mode, and a date in whole seconds.
    QJsonObject toJson() const;
    static std::optional<HistoryItem> fromJson(const QJsonObject& json);

    friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

// Runs of non-white-space characters (any Unicode white space, line breaks included).
int wordCount(const QString& text);

// Every finished dictation, newest first, at most 500, mirrored whole in "history.json".
//
// Main thread only. The list in memory is the truth; the file is read once, at construction
// (its newest 500 kept), and rewritten atomically after every change.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<HistoryItem> items READ items WRITE setItems NOTIFY itemsChanged)

public:
    static constexpr int limit = 500;
    // 500 dictations of twenty minutes each in a script of three bytes a letter stay far below
    // this; a file past it is left alone and counts as unreadable.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    // `folder` holds "history.json" and is created when missing.
    explicit HistoryStore(const QString& folder, QObject* parent = nullptr);

    // The application's store in its data folder. What a new dictation sets off elsewhere (usage
    // counters, milestones) is wired by the application delegate.
    static HistoryStore& shared();

    QList<HistoryItem> items() const { return m_items; }
    // Replaces the list and rewrites the file.
    void setItems(const QList<HistoryItem>& items);
    // Removes the items with these ids (all of them when `ids` is none), for the history page.
    // The file is written first: when that fails the list stays as it was, false is returned and
    // `error` says why, so nothing shows as deleted that the file still holds.
    bool remove(const std::optional<QSet<QUuid>>& ids, QString* error = nullptr);
    std::optional<HistoryItem> last() const;
    QString fileURL() const { return m_fileURL; }
    // Until the first change is written after a file that could not be read: the sentence the user
    // was told, naming where that file is kept, for the page that would otherwise look merely empty.
    QString unreadableNotice() const { return m_unreadableNotice; }
    // The items of a history file, for readers in another process; none when it cannot be read.
    static std::optional<QList<HistoryItem>> read(const QString& fileURL);

    // Records a finished dictation: adding() first, then the list and file. An item without a
    // valid date is refused.
    void add(const HistoryItem& item);

Q_SIGNALS:
    void itemsChanged();
    // A finished dictation is about to join the list, which holds `earlier` items until then.
    // Emitted for every added item, also those that later fall out of the capped list.
    void adding(const HistoryItem& item, int earlier);

private:
    void load();
    bool write(const QList<HistoryItem>& items, QString* error = nullptr);
    bool setAsideUnreadable();

    QString m_fileURL;
    QList<HistoryItem> m_items;
    // The file on disk could not be read nor moved aside; it must not be overwritten before it is.
    bool m_unreadable = false;
    QString m_unreadableNotice;
};

} // namespace talvoren
