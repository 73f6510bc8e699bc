/*
 * Turns a meeting's recorded tracks into a transcript with named speakers and then into notes.
 * process() drives the run: side() transcribes each track through segments(), drops invented
 * phrases and tells the voices of the far side apart, then echo is removed, lines are merged by
 * time and labels are replaced by names. The meeting record is saved between stages, so a failure
 * in a later one keeps what the earlier ones achieved. Any standard exception ends in one place,
 * which marks the meeting failed. The run blocks on decoding and model calls, so it belongs off
 * the main thread.
 */
#include "meetings/MeetingProcessor.h"

#include "cleanup/Assistant.h"
#include "cleanup/Chat.h"
#include "cleanup/CleanupRules.h"
#include "cleanup/SnippetExpander.h"
#include "cleanup/TextHelpers.h"
#include "meetings/Diarization.h"
#include "meetings/MeetingNotes.h"
#include "meetings/MeetingNotice.h"
#include "meetings/MeetingStore.h"
#include "meetings/MeetingTools.h"
#include "meetings/MeetingTurns.h"
#include "meetings/SpeakerNames.h"
#include "meetings/VoiceBook.h"
#include "platform/AudioCodec.h"
#include "platform/ScreenReader.h"
#include "speech/AudioRecorder.h"
#include "speech/LanguageID.h"
#include "speech/LocalSpeech.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <optional>

namespace talvoren::MeetingProcessor {

namespace {

// Samples per second for every decode here. All conversions between seconds and sample positions
// rely on it, so 2.5 s are 40,000 samples.
constexpr int rate = 16000;

QString describe(const std::exception& error) {
    return Cleanup::describe(error);
}

// A save the run cannot go on without.
class SaveFailed : public std::exception {
public:
    const char* what() const noexcept override {
        return "Couldn't save the meeting. Check that the disk has room.";
    }
};

// Dictation's own sentence speaks of command mode; a meeting says what its notes need.
class NotesNeedAModel : public std::exception {
public:
    const char* what() const noexcept override {
        return "Meeting notes need a language model: add a cloud API key in Settings, then retry. The "
               "transcript is kept.";
    }
};

// What one track yields. labelsToName stays empty when the voices were not told apart, and voices
// is keyed by the same labels the lines carry.
struct SideResult {
    QList<Line> lines;
    QStringList labelsToName;
    VoicePrints voices;
};

// The track is read ten seconds at a time, never whole: a two-hour side is 460 MB of samples.
constexpr qint64 readWindow = 10 * rate;

// Reads the track once, handing over each of the stretches; false when it cannot be read, in
// which case the stretches go unjudged.
bool readSlices(const QString& path, std::vector<std::pair<qsizetype, qsizetype>> ranges,
                const std::function<void(size_t, std::span<const float>)>& out) {
    if (ranges.empty()) return true;
    MeetingTurns::Slices slices(std::move(ranges), out);
    try {
        if (!AudioCodec::decodeInWindows(path, rate, readWindow, [&](std::span<const float> samples) {
                slices.feed(samples);
                return true;
            }))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    slices.finish();
    return true;
}

std::pair<qsizetype, qsizetype> pairOf(const Diarization::SampleRange& range) {
    return {range.from, range.to};
}

// Transcribes one track and labels its lines. Phrases from ghostPhrases() are checked against the
// sound, then the far side's turns are separated into speakers and a voice print is made for each.
// If the track cannot be read for these checks, the lines are kept under the plain label.
SideResult side(const QString& path, const QString& label, const MeetingSettings& settings) {
    SideResult result;
    const std::vector<Transcriber::Segment> all = segments(path, settings);
    std::vector<Transcriber::Segment> stripped;
    std::vector<std::pair<qsizetype, qsizetype>> ghostRanges;
    std::vector<size_t> ghosts;
    for (const Transcriber::Segment& segment : all) {
        const QString text = Transcriber::stripHallucinations(segment.text);
        if (text.isEmpty()) continue;
        // The phrase alone proves nothing, as people do say "thank you". The stretch of sound is
        // noted here and judged below: a start of 12.0 s gives samples 192,000 to 232,000.
        if (ghostPhrases().contains(SnippetExpander::normalize(text))) {
            const qsizetype first = std::max<qsizetype>(0, qsizetype(segment.start * rate));
            ghostRanges.push_back({first, first + qsizetype(2.5 * rate)});
            // The index into stripped is taken before the push below, so it points at this very
            // segment. It links the n-th stretch back to its segment.
            ghosts.push_back(stripped.size());
        }
        stripped.push_back(segment);
    }
    // A stock phrase over near silence is the recogniser's invention, not something said.
    std::vector<bool> invented(stripped.size(), false);
    // Without any such phrase nothing is read and the result is true. It also gates the speaker
    // separation further down: a track that failed here is not tried again.
    bool readable = readSlices(path, ghostRanges, [&](size_t i, std::span<const float> slice) {
        invented[ghosts[i]] = loudness(slice, 0, 2.5) <= 0.004f;
    });
    std::vector<Transcriber::Segment> kept;
    for (size_t i = 0; i < stripped.size(); ++i)
        if (!(readable && invented[i])) kept.push_back(stripped[i]);

    QStringList speakers;
    QStringList texts;
    for (const auto& segment : kept) {
        speakers << label;
        texts << segment.text;
    }
    const bool them = label == QLatin1String("Them");
    if (them && readable && !kept.empty()) {
        // Both the speaker separation and the voice prints look at the turns; one reading serves both.
        std::vector<double> starts;
        // Ends are used for all segments or for none: a single segment without an end clears the
        // list, and it stays cleared for the rest.
        std::optional<std::vector<double>> ends = std::vector<double>();
        for (const auto& segment : kept) {
            starts.push_back(segment.start);
            if (segment.end && ends)
                ends->push_back(*segment.end);
            else
                ends.reset();
        }
        const std::vector<Diarization::SampleRange> turnRanges = Diarization::speakerRanges(starts, ends);
        std::vector<std::pair<qsizetype, qsizetype>> ranges;
        // Two stretches per segment, alternating: even places serve the speaker separation, odd
        // ones the voice print. Segment 2 therefore owns places 4 and 5, and the callback below
        // gets back to it with i / 2. A segment without an end is taken to last 6 s for its voice
        // print.
        for (size_t i = 0; i < kept.size(); ++i) {
            ranges.push_back(pairOf(turnRanges[i]));
            ranges.push_back(
                pairOf(Diarization::turnRange(kept[i].start, kept[i].end.value_or(kept[i].start + 6.0))));
        }
        std::vector<Diarization::TurnPrint> turnPrints(kept.size()), voicePrints(kept.size());
        readable = readSlices(path, std::move(ranges), [&](size_t i, std::span<const float> slice) {
            (i % 2 == 0 ? turnPrints : voicePrints)[i / 2] = Diarization::turnPrint(slice);
        });
        // One turn has nothing to be compared with, so it keeps the label "Them".
        if (readable && kept.size() >= 2) {
            const auto ids = Diarization::speakers(turnPrints, ends.has_value(), 4.6f, 6);
            // When no separation comes back, the labels stay "Them" and labelsToName stays empty.
            // process() then asks for a name for "Them" itself.
            if (ids && !ids->empty()) {
                QSet<QString> distinct;
                for (size_t i = 0; i < ids->size(); ++i) {
                    // The ids count from zero, the labels from one: id 0 becomes "Speaker 1".
                    speakers[qsizetype(i)] = QStringLiteral("Speaker ") + QString::number((*ids)[i] + 1);
                    distinct.insert(speakers[qsizetype(i)]);
                }
                result.labelsToName = distinct.values();
                // A set gives its values in no fixed order, so sorting makes the list the same
                // from run to run.
                result.labelsToName.sort();
            }
        }
        // Has to come before the voices are collected, so that each print is built from the turns
        // that carry the label in the end.
        speakers = smoothSpeakers(speakers, texts);
        if (readable) {
            QStringList distinct = speakers;
            distinct.removeDuplicates();
            for (const QString& speaker : distinct) {
                std::vector<Diarization::TurnPrint> prints;
                for (size_t i = 0; i < kept.size(); ++i)
                    if (speakers[qsizetype(i)] == speaker) prints.push_back(voicePrints[i]);
                if (const auto print = Diarization::voiceprint(prints)) result.voices.insert(speaker, *print);
            }
        }
    } else {
        speakers = smoothSpeakers(speakers, texts);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        result.lines << Line{kept[i].start, speakers[qsizetype(i)], kept[i].text};
    return result;
}

// Renames labels in the lines and the voices together, since later steps look up voices by the
// names in the transcript. Labels without a name stay as they are. If two labels get the same
// name, their voices share one entry, the one inserted last.
void applyNames(const QMap<QString, QString>& names, QList<Line>& lines, VoicePrints& voices) {
    for (Line& line : lines)
        if (names.contains(line.speaker)) line.speaker = names.value(line.speaker);
    VoicePrints renamed;
    for (auto it = voices.cbegin(); it != voices.cend(); ++it)
        renamed.insert(names.value(it.key(), it.key()), it.value());
    voices = renamed;
}

} // namespace

// side() compares these with normalised text, so a new entry must be written the way
// SnippetExpander::normalize() returns it, or it will not be found.
const QSet<QString>& ghostPhrases() {
    static const QSet<QString> phrases{
        "thank you", "thanks", "thank you very much", "thank you so much", "bye", "you", "okay", "so",
        "oh",        "hmm"};
    return phrases;
}

// Transcribes on the device unless a cloud provider is chosen and usable. For the cloud the track
// is read twice, once to find where speech is and once to encode just that. The starts returned
// must be times in the whole track, because side() uses them to find the sound again.
std::vector<Transcriber::Segment> segments(const QString& path, const MeetingSettings& settings) {
    if (!(transcribesInCloud(settings.provider) && settings.canUseCloud))
        return LocalSpeech::transcribeSegments(path, settings.language, settings.dictionary);
    MeetingTurns::Levels levels;
    const auto read = [&](const std::function<bool(std::span<const float>)>& onWindow) {
        return AudioCodec::decodeInWindows(path, rate, readWindow, onWindow);
    };
    // The first reading only measures levels. The regions must be known before the second one,
    // which cuts along them.
    if (!read([&](std::span<const float> samples) {
            levels.feed(samples);
            return true;
        }))
        throw RecorderError();
    const auto regions = levels.speechRegions(0.4, 0.15, 0.35);
    // A track without speech ends here, with no upload and no error.
    if (regions.isEmpty()) return {};
    // The speech alone, joined with short pauses, encoded as it is read.
    AudioRecorder::Compressed compressed;
    MeetingTurns::Squeezer squeezer(regions, 0.8,
                                    [&](std::span<const float> piece) { compressed.add(piece); });
    bool tooLarge = false;
    const bool whole = read([&](std::span<const float> samples) {
        squeezer.feed(samples);
        // Checked after each window so that encoding stops soon after the limit is passed.
        // Returning false also makes the read report failure, so tooLarge is what tells this stop
        // from a track that could not be decoded.
        tooLarge = compressed.size() > uploadLimit;
        return !tooLarge;
    });
    if (!whole && !tooLarge) throw RecorderError();
    // The limit is passed to finish() as well, because the finished file can still come out too
    // large when the running size did not.
    const std::optional<QByteArray> squeezed = tooLarge ? std::nullopt : compressed.finish(uploadLimit);
    if (!squeezed) throw FileTranscriptionError::tooLarge();
    const QByteArray& bytes = *squeezed;
    const QList<MeetingTurns::Span>& spans = squeezer.spans();
    // The joined clip ends where its last span ends: a span placed at 40 s that lasts 5 s makes a
    // clip of 45 s.
    const double clipSeconds = spans.isEmpty() ? 0 : spans.last().squeezedStart + spans.last().duration;
    const Transcriber::Timed timed = Transcriber::transcribeTimed(
        bytes, QStringLiteral("speech.m4a"), clipSeconds, settings.endpoint, settings.dictionary);
    std::vector<Transcriber::Segment> result;
    // The times that come back refer to the joined clip. The spans are passed along because they
    // record where each piece came from in the track.
    for (const MeetingTurns::Turn& turn : MeetingTurns::turns(timed.segments, timed.words, spans)) {
        const QString text = Transcriber::stripHallucinations(turn.text);
        if (!text.isEmpty()) result.push_back(Transcriber::Segment{turn.start, text, turn.end});
    }
    return result;
}

// Root mean square of a stretch, cut to the samples there are: from 1.0 s for 2.5 s covers samples
// 16,000 to 56,000. A stretch beyond the end gives 0, which also avoids a division by zero, and
// counts as silence for side().
float loudness(std::span<const float> samples, double from, double seconds) {
    const qsizetype first = std::max<qsizetype>(0, qsizetype(from * rate));
    const qsizetype end = std::min(first + qsizetype(seconds * rate), qsizetype(samples.size()));
    if (first >= end) return 0;
    float sum = 0;
    for (qsizetype i = first; i < end; ++i)
        sum += samples[size_t(i)] * samples[size_t(i)];
    return std::sqrt(sum / float(end - first));
}

// Gives very short turns to the speaker before them, as a few words are too little to tell a voice
// by. Both lists must have the same length.
QStringList smoothSpeakers(QStringList speakers, const QStringList& texts) {
    if (speakers.size() < 2) return speakers;
    for (qsizetype i = 1; i < speakers.size(); ++i) {
        const qsizetype words = TextHelpers::wordCount(texts[i]);
        const QString prev = TextHelpers::trimBlanks(texts[i - 1]);
        const bool sentenceEnded = !prev.isEmpty() && QStringLiteral(".?!").contains(prev.back());
        // One word always goes to the previous speaker; two or three do so only if the previous
        // text broke off without ".", "?" or "!". After "so we could" the turn "ship it Friday" is
        // joined, after "Agreed." it is not. The label copied may itself have been smoothed, so a
        // run of short turns takes the label before the run.
        if (words < 2 || (words < 4 && !prev.isEmpty() && !sentenceEnded)) speakers[i] = speakers[i - 1];
    }
    return speakers;
}

// Drops lines of "You" that are the other side's voice picked up by the microphone. Lines of other
// speakers are never removed.
QList<Line> removeEcho(const QList<Line>& lines) {
    QList<std::pair<double, QSet<QString>>> others;
    for (const Line& line : lines)
        if (line.speaker != QLatin1String("You")) {
            const QStringList words = Cleanup::words(line.text);
            others.append({line.start, QSet<QString>(words.begin(), words.end())});
        }
    if (others.isEmpty()) return lines;
    QList<Line> kept;
    for (const Line& line : lines) {
        if (line.speaker != QLatin1String("You")) {
            kept << line;
            continue;
        }
        const QStringList list = Cleanup::words(line.text);
        const QSet<QString> words(list.begin(), list.end());
        // With one or two different words an overlap is likely by chance, so such lines are kept.
        if (words.size() < 3) {
            kept << line;
            continue;
        }
        // Compares with lines that start less than 8 s away, counting different words, not their
        // order. Of five words, four shared give 0.8 and the line goes; three give 0.6, which is
        // not above the limit, and it stays.
        const bool echo = std::any_of(others.begin(), others.end(), [&](const auto& other) {
            if (std::abs(other.first - line.start) >= 8.0) return false;
            qsizetype shared = 0;
            for (const QString& w : words)
                if (other.second.contains(w)) ++shared;
            return double(shared) / double(words.size()) > 0.6;
        });
        if (!echo) kept << line;
    }
    return kept;
}

// Expects lines sorted by start. It is run again after each renaming, and two labels that got the
// same name can then merge into one turn.
QString format(const QList<Line>& lines) {
    QList<Line> turns;
    for (const Line& line : lines) {
        // Measured from the start of the turn, not from its latest line. Lines of one speaker at
        // 0, 30 and 59 s form one turn, and one at 60 s opens the next, so a long talk still gets
        // regular time marks.
        if (!turns.isEmpty() && turns.last().speaker == line.speaker &&
            line.start < turns.last().start + 60.0)
            turns.last().text += QLatin1Char(' ') + line.text;
        else
            turns << line;
    }
    QStringList out;
    for (const Line& turn : turns) {
        const qint64 whole = qint64(turn.start);
        // Minutes are not turned into hours: 3,725 s is written as [62:05].
        out << QString::asprintf("[%02lld:%02lld] ", whole / 60, whole % 60) + turn.speaker +
                   QStringLiteral(": ") + turn.text;
    }
    return out.join(QLatin1Char('\n'));
}

// Does nothing for an unknown meeting or one already being processed. Failures are not thrown to
// the caller but recorded in the meeting, whose status ends as ready or failed.
void process(const QString& id, bool micHasAudio, bool systemHasAudio, const Context& context) {
    std::optional<Meeting> found = context.store.meeting(id);
    if (!found) return;
    if (!ProcessingRegistry::insert(id)) return;
    // Set up only after the insert succeeded. A call turned away above must not remove the entry
    // of the run that is still working.
    const auto leave = qScopeGuard([&] { ProcessingRegistry::remove(id); });
    Meeting meeting = *found;
    const MeetingSettings& settings = context.settings;

    // Saves the meeting as it stands at that moment, so a transcript already made is stored along
    // with the error.
    const auto fail = [&](const QString& message) {
        meeting.status = Meeting::Status::failed;
        meeting.error = message;
        context.store.save(meeting);
        if (context.notifications) MeetingNotice::failed(*context.notifications, meeting);
        // The card now says "Failed": heard too, not only seen.
        if (context.screenReader)
            context.screenReader->announce(MeetingNotice::failedTitle(meeting) + QStringLiteral(". ") +
                                           MeetingNotice::failedBody());
    };

    meeting.status = Meeting::Status::processing;
    meeting.error.reset();
    context.store.save(meeting);

    try {
        const QString folder = context.store.folder(id);
        QList<Line> lines;
        QStringList labelsToName;
        VoicePrints voices;
        const std::array<std::tuple<QString, QString, bool>, 2> sides{
            std::tuple{QStringLiteral("you.m4a"), QStringLiteral("You"), micHasAudio},
            std::tuple{QStringLiteral("them.m4a"), QStringLiteral("Them"), systemHasAudio}};
        for (const auto& [file, label, flag] : sides) {
            const QString path = folder + QLatin1Char('/') + file;
            // A track counts only if sound was noted for it and its file exists, so a meeting with
            // a single side works too.
            if (!flag || !QFile::exists(path)) continue;
            SideResult result = side(path, label, settings);
            lines << result.lines;
            if (label == QLatin1String("Them")) labelsToName = result.labelsToName;
            for (auto it = result.voices.cbegin(); it != result.voices.cend(); ++it)
                voices.insert(it.key(), it.value());
        }
        // Needs the lines of both tracks, and so cannot be done inside side().
        lines = removeEcho(lines);
        // Only lines of up to eight words are tested; a longer one is kept even if it looks
        // foreign.
        lines.removeIf([&](const Line& line) {
            return TextHelpers::wordCount(line.text) <= 8 &&
                   LanguageID::looksForeign(line.text, settings.spokenLanguages);
        });
        // Stable, so that lines with the same start keep the order of the tracks, with "You"
        // first.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Line& a, const Line& b) { return a.start < b.start; });
        if (lines.isEmpty()) throw MeetingError();
        // Written with the plain labels first, because SpeakerNames::resolve() below reads the
        // transcript to find out who is who.
        meeting.transcript = format(lines);

        if (labelsToName.isEmpty() && std::any_of(lines.begin(), lines.end(), [](const Line& l) {
                return l.speaker == QLatin1String("Them");
            }))
            labelsToName = {QStringLiteral("Them")};
        if (settings.rememberVoices) {
            const QMap<QString, QString> recognised = context.voices.book().recognise(voices);
            if (!recognised.isEmpty()) {
                applyNames(recognised, lines, voices);
                // A voice known from the book needs no name from the transcript. If every label is
                // recognised, resolve() is not called.
                labelsToName.removeIf([&](const QString& l) { return recognised.contains(l); });
                meeting.transcript = format(lines);
            }
        }
        if (!labelsToName.isEmpty()) {
            const QMap<QString, QString> names =
                SpeakerNames::resolve(meeting.transcript, labelsToName, settings);
            if (!names.isEmpty()) {
                applyNames(names, lines, voices);
                meeting.transcript = format(lines);
            }
        }
        meeting.voices = voices.isEmpty() ? std::nullopt : std::optional<VoicePrints>(voices);
        // Only voices that now have a real name are learned. General labels mean different people
        // in each meeting and would mix their voices in the book.
        for (auto it = voices.cbegin(); it != voices.cend(); ++it) {
            const QString key = it.key().toLower();
            if (key == QLatin1String("you") || key == QLatin1String("them") ||
                key.startsWith(QLatin1String("speaker ")))
                continue;
            if (!settings.rememberVoices) continue;
            context.voices.learnInBook(it.key(), it.value(), context.now());
            context.voices.save();
        }
        meeting.onDevice = settings.provider == Provider::local && !settings.canUseCloud;
        // Stored before the first rewriting step, so that the transcript survives if a model call
        // fails.
        context.store.save(meeting);

        // With an output language set, the clean transcript is made first, because the notes below
        // are written from it. Without one it waits until the notes are ready, so it does not
        // delay them.
        if (!TextHelpers::trimBlanks(settings.outputLanguage).isEmpty() && settings.meetingCleanTranscript) {
            meeting.cleanTranscript = MeetingTools::cleanTranscript(meeting.transcript, settings);
            context.store.save(meeting);
        }
        const bool hadClean = meeting.cleanTranscript.has_value();
        const QString source = meeting.cleanTranscript.value_or(meeting.transcript);
        MeetingNotes::Written written;
        try {
            written = MeetingNotes::write(source, settings, meeting.templateKind.value_or(MeetingTemplate::general));
        } catch (const CommandError&) {
            // The transcript is kept; only the notes wait for a model.
            throw NotesNeedAModel();
        }
        meeting.notes = written.notes;
        meeting.writtenBy = written.writtenBy;
        // A title taken from the calendar wins over the one the model wrote.
        if (written.title && !meeting.calendarTitle) meeting.title = *written.title;

        meeting.status = Meeting::Status::ready;
        // "Ready" is only announced, and the audio only ever deleted, once the record is on disk.
        if (!context.store.save(meeting)) throw SaveFailed();
        if (context.notifications) MeetingNotice::ready(*context.notifications, meeting);
        if (context.screenReader) context.screenReader->announce(MeetingNotice::readyTitle(meeting));

        if (settings.meetingCleanTranscript && !hadClean) {
            meeting.cleanTranscript = MeetingTools::cleanTranscript(meeting.transcript, settings);
            context.store.save(meeting);
        }
        // Comes last: any exception above skips it, so the recording is still there for another
        // attempt.
        if (!settings.keepMeetingAudio) context.store.deleteAudio(id);
    } catch (const std::exception& error) {
        fail(describe(error));
    }
}

} // namespace talvoren::MeetingProcessor
