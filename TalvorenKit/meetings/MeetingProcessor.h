#pragma once

#include "meetings/Meeting.h"
#include "meetings/MeetingSettings.h"
#include "speech/FileTranscriptionError.h"
#include "speech/Transcriber.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <span>
#include <vector>

namespace talvoren {

class MeetingStore;
class ScreenReader;
class UserNotifications;
class VoiceStore;

// Nothing was heard in either track.
class MeetingError : public std::exception {
public:
    enum class Kind { nothingHeard };
    Kind kind() const { return Kind::nothingHeard; }
    QString message() const { return QStringLiteral("No speech was recorded"); }
    const char* what() const noexcept override { return "No speech was recorded"; }
};

// Turns a stopped meeting's two tracks into a speaker-labelled transcript and notes.
namespace MeetingProcessor {

constexpr qsizetype uploadLimit = Transcriber::uploadLimit;

struct Line {
    double start = 0;
    QString speaker;
    QString text;
    friend bool operator==(const Line&, const Line&) = default;
};

// What a run works with; the app passes its shared objects, tests their own.
struct Context {
    MeetingStore& store;
    VoiceStore& voices;
    UserNotifications* notifications = nullptr;
    MeetingSettings settings;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Says the outcome as the meeting's card shows it, when a screen reader runs.
    ScreenReader* screenReader = nullptr;
};

const QSet<QString>& ghostPhrases();

// Processes the stored meeting with this id: every outcome is written to its record and
// announced. Blocking; run off the main thread. A meeting already being processed is left alone.
void process(const QString& id, bool micHasAudio, bool systemHasAudio, const Context& context);

// One track's transcription with times on its own time line. Throws the transcription's error.
std::vector<Transcriber::Segment> segments(const QString& path, const MeetingSettings& settings);
float loudness(std::span<const float> samples, double from, double seconds);
QStringList smoothSpeakers(QStringList speakers, const QStringList& texts);
QList<Line> removeEcho(const QList<Line>& lines);
QString format(const QList<Line>& lines);

} // namespace MeetingProcessor

} // namespace talvoren
