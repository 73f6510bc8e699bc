#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace talvoren {

class MeetingStore;

// The model operations running on stored meetings (a rewrite of the notes, a clean copy of the
// transcript), kept apart from the views that start them: they outlive those views, a view built
// again for the meeting shows the one still running, and deleting the meeting ends it, so that its
// result is dropped. At most one per meeting. Main thread.
class MeetingOperations final : public QObject {
    Q_OBJECT
public:
    // The one for `store`, made on first use and gone with the store.
    static MeetingOperations& of(MeetingStore& store);

    // Starts an operation on the meeting under its status line, ending any earlier one; the token
    // names it to finish().
    quint64 begin(const QString& id, const QString& status);
    // Ends the operation `token`, with the sentence of its failure if it failed; false when it had
    // been ended already (cancelled, replaced, or its meeting deleted), and its result is dropped.
    bool finish(const QString& id, quint64 token, const std::optional<QString>& failure = std::nullopt);
    // Ends the meeting's operation; its result is dropped.
    void cancel(const QString& id);
    // The status line of the operation running on the meeting.
    std::optional<QString> running(const QString& id) const;

Q_SIGNALS:
    // An operation on the meeting began or ended.
    void changed(const QString& id);
    void failed(const QString& id, const QString& sentence);

private:
    explicit MeetingOperations(MeetingStore& store);

    struct Running {
        quint64 token = 0;
        QString status;
    };
    QHash<QString, Running> m_running;
    quint64 m_last = 0;
};

} // namespace talvoren
