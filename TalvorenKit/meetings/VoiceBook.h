#pragma once

#include "meetings/Meeting.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace talvoren {

// The voices of named people, remembered across meetings.
struct VoiceBook {
    struct Person {
        QString name;
        VoicePrint print;
        qint64 meetings = 1;
        QDateTime updated;

        QString id() const { return name.toLower(); }
        friend bool operator==(const Person&, const Person&) = default;
    };

    QList<Person> people;

    friend bool operator==(const VoiceBook&, const VoiceBook&) = default;

    // Folds a named print into the book; generic labels, empty names and empty prints are ignored.
    void learn(const QString& name, const VoicePrint& print, const QDateTime& at);
    // Label to person for the labels matched with confidence.
    QMap<QString, QString> recognise(const VoicePrints& voices) const;

    // The compact text of voices.json; none when a number is not finite.
    std::optional<QByteArray> encode() const;
    static std::optional<VoiceBook> fromJson(const QJsonObject& json);
};

// The book of the app, kept in voices.json. Thread-safe; every change is followed by save().
class VoiceStore final : public QObject {
    Q_OBJECT
public:
    // A thousand remembered voices take a few megabytes.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    explicit VoiceStore(const QString& path, QObject* parent = nullptr);
    // <app data>/voices.json.
    static VoiceStore& shared();

    QString url() const { return m_path; }
    VoiceBook book() const;
    void setBook(const VoiceBook& book);
    // Learns the print when there is one and remembering voices is on, then saves.
    void learn(const QString& name, const std::optional<VoicePrint>& print, bool rememberVoices);
    // Learns into the book without saving; for a run that saves after each learning itself.
    void learnInBook(const QString& name, const VoicePrint& print, const QDateTime& at);
    // Writes the book (compact JSON, 0600, atomically); false when nothing was written.
    bool save();

Q_SIGNALS:
    void bookChanged();

private:
    QString m_path;
    mutable std::mutex m_mutex;
    VoiceBook m_book;
    // The file could not be read or decoded (a pipe, a device, past the ceiling, damaged): it
    // stays where it is until a save, which first moves it aside.
    std::atomic<bool> m_setAside{false};
};

} // namespace talvoren
