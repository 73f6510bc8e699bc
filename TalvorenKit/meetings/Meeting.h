#pragma once

#include "meetings/MeetingTemplate.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace talvoren {

// A voice print: 12 means of cepstral coefficients over one speaker's turns.
using VoicePrint = std::vector<float>;
// Speaker label or name to that speaker's print.
using VoicePrints = QMap<QString, VoicePrint>;

// A meeting's long text (its notes or transcript), kept as UTF-8: the store holds every meeting
// for the lists and searches, and most of that text is ASCII, at half the size of a QString. It
// reads as a QString; text UTF-8 cannot carry unchanged (a lone surrogate) is kept as UTF-16.
class MeetingText {
public:
    MeetingText() = default;
    MeetingText(const QString& text); // NOLINT: stands in for a QString field
    MeetingText(const char* text) : MeetingText(QString::fromUtf8(text)) {}

    QString text() const;
    // The UTF-8 bytes, shared, for a text kept so; none for one kept as UTF-16.
    std::optional<QByteArray> utf8() const { return m_wide ? std::nullopt : std::optional(m_bytes); }
    operator QString() const { return text(); } // NOLINT: reads as the QString it stands for
    bool isEmpty() const { return m_bytes.isEmpty(); }

    friend bool operator==(const MeetingText& a, const MeetingText& b) {
        return a.m_wide == b.m_wide && a.m_bytes == b.m_bytes;
    }
    friend bool operator==(const MeetingText& a, const QString& b) { return a == MeetingText(b); }
    friend bool operator==(const QString& a, const MeetingText& b) { return MeetingText(a) == b; }
    friend bool operator==(const MeetingText& a, const char* b) { return a == MeetingText(b); }

private:
    QByteArray m_bytes;
    bool m_wide = false;
};

// One meeting: its record in "meeting.json", beside the meeting's audio tracks.
struct Meeting {
    enum class Status { recording, processing, ready, failed };

    QString id;
    QString title;
    QDateTime date;
    double duration = 0;
    Status status = Status::recording;
    QString appName;
    MeetingText notes;
    MeetingText transcript;
    std::optional<QString> error;
    std::optional<bool> onDevice;
    std::optional<QString> cleanTranscript;
    std::optional<QString> writtenBy;
    std::optional<QString> calendarTitle;
    std::optional<QStringList> attendees;
    std::optional<VoicePrints> voices;
    std::optional<MeetingTemplate> templateKind; // "template" in the file

    friend bool operator==(const Meeting&, const Meeting&) = default;

    // Distinct speaker labels of the transcript, in order of first appearance.
    QStringList speakers() const;

    // None when a number is not finite: such a record is never written.
    std::optional<QJsonObject> toJson() const;
    static std::optional<Meeting> fromJson(const QJsonObject& json);

    static QString statusRaw(Status status);
    static std::optional<Status> statusFromRaw(const QString& raw);

    // Whether the id can name a folder of its own directly inside the meetings folder: not empty,
    // no "/", not "." or "..", no ".." anywhere, no NUL or other control character.
    static bool isSafeId(const QString& id);
};

// The speaker label of one transcript line: the text after the first "]" and before the next
// ":", spaces and tabs trimmed; none for a line without both or with an empty label.
std::optional<QString> transcriptLabel(const QString& line);

} // namespace talvoren
