#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace talvoren {

// One plain-text note of the scratchpad.
struct ScratchNote {
    QUuid id;
    QDateTime created;
    QDateTime updated;
    QString text;

    // The first non-empty line, cut to 60 characters; "New note" when there is none.
    QString title() const;

    // The file's content: a compact JSON array, members in the record's order.
    static QByteArray encode(const QList<ScratchNote>& notes);
    // Needs all four members, an id and both dates in the stored form.
    static std::optional<ScratchNote> fromJson(const QJsonObject& json);

    friend bool operator==(const ScratchNote&, const ScratchNote&) = default;
};

// The one-shot delay in front of a debounced save. The store starts it anew on every edit; tests
// put in one they advance by hand.
class SaveDelay {
public:
    virtual ~SaveDelay() = default;
    // Replaces any delay still running.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Dictated text that had nowhere else to go, and notes the user writes, newest first, mirrored
// whole in "Scratchpad.json".
//
// Main thread only. The file is read once, when the store is made; every change schedules a
// save of a copy of the list. Saves run one at a time on the store's own writer thread in the
// order they were made, so an older copy never lands after a newer one.
class ScratchpadStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<ScratchNote> notes READ notes WRITE setNotes NOTIFY notesChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds debounce{600};
    static constexpr int mergeSeconds = 300;
    static constexpr int mergeLimit = 3999;
    // Years of notes come to a few megabytes; a file past this is kept aside as unreadable.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    // `folder` holds "Scratchpad.json" and is created when missing.
    explicit ScratchpadStore(const QString& folder, Clock now = {}, std::unique_ptr<SaveDelay> delay = {},
                             QObject* parent = nullptr);
    // Writes a save still waiting out its delay, then waits for the writer.
    ~ScratchpadStore() override;

    // The application's store in its data folder; its pending save is written at quit.
    static ScratchpadStore& shared();

    QList<ScratchNote> notes() const { return m_notes; }
    // The window inserts and removes notes directly, then calls persist(false).
    void setNotes(const QList<ScratchNote>& notes);
    QString url() const { return m_url; }

    // Files dictated text: merged into the newest note when it changed less than 300 s ago and
    // holds at most 3,999 characters, else a new note at the top. Saves at once.
    void capture(const QString& text);
    // Replaces a note's text; nothing when the id is gone or the text is the same.
    void update(const QUuid& id, const QString& text);
    // Saves a copy of the list now, or 0.6 s after the last call when `debounced`.
    void persist(bool debounced);
    // Writes a save still waiting out its delay and returns once every save has landed.
    void flush();

    QDateTime now() const;

Q_SIGNALS:
    void notesChanged();
    // A save reached the disk, or was dropped (ok false).
    void saveFinished(bool ok);

private:
    struct Writer;

    void load();
    void enqueue();

    Clock m_now;
    std::unique_ptr<SaveDelay> m_delay;
    QString m_url;
    QList<ScratchNote> m_notes;
    std::shared_ptr<Writer> m_writer;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace talvoren
