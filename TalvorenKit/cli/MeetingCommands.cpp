/*
 * Runs stored and test meetings through the meeting pipeline from the command line: turning two
 * audio files into notes, teaching voices from renamed speakers, writing notes again with another
 * template, and telling speakers apart in one track. MeetingStore is the state shared by the
 * meeting commands, so a test meeting kept by one run can be picked up by a later one. Diarization
 * works on a file directly and leaves the store alone. Failures leave as exceptions: a
 * runtime_error carries its own message, while ReportedFailure follows one that has already been
 * printed.
 */
#include "cli/Commands.h"

#include "cleanup/TextHelpers.h"
#include "meetings/Diarization.h"
#include "meetings/MeetingNotes.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingStore.h"
#include "meetings/MeetingTemplate.h"
#include "meetings/MeetingTools.h"
#include "meetings/MeetingTurns.h"
#include "meetings/VoiceBook.h"
#include "platform/Folders.h"
#include "platform/UserNotifications.h"
#include "settings/AppSettings.h"
#include "speech/AudioRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// One message covers a list of times that cannot be read, a segment outside the possible range,
// and a start beyond the end of the track, which is found only after decoding.
const char* const segmentsRefused =
    "--diarize: every segment must start within the audio, in order, and end after it starts";

} // namespace

// Prints the whole meeting whatever its status, then returns true only for a ready one. A meeting
// that is not ready gets one error line: its own error, or the general one when it carries none.
// The caller turns false into ReportedFailure, after any cleanup of its own. The live recording
// command reports through this function too.
bool reportMeeting(const Run& run, const Meeting& m, const QString& timing) {
    run.print(QStringLiteral("meeting [") + Meeting::statusRaw(m.status) + QStringLiteral(", ") + timing +
              QStringLiteral("] ") + m.title + QStringLiteral("\n--- transcript ---\n") + m.transcript +
              QStringLiteral("\n--- clean ---\n") + m.cleanTranscript.value_or(QStringLiteral("(none)")) +
              QStringLiteral("\n--- notes ---\n") + m.notes);
    if (m.error) run.printError(QStringLiteral("error: ") + *m.error);
    if (m.status == Meeting::Status::ready) return true;
    if (!m.error) run.printError(QStringLiteral("error: the meeting was not processed"));
    return false;
}

// Builds a meeting in the store by hand, lets MeetingProcessor work on it by id, then reads the
// result back from the store. The meeting is removed at the end, ready or not, unless --keep is
// given.
void meetingCommand(Run& run, const QString&) {
    MeetingStore& store = MeetingStore::shared();
    // The "cli-test" prefix is what teachVoicesCommand looks for when no title is given, so the
    // two must change together.
    const QString id = QStringLiteral("cli-test-") + QString::number(QDateTime::currentSecsSinceEpoch());
    const QString folder = store.folder(id);
    if (!Folders::ensurePrivateDir(folder))
        throw std::runtime_error(QStringLiteral("Could not create %1").arg(folder).toStdString());
    for (const auto& [option, name] : {std::pair{QStringLiteral("--you"), QStringLiteral("you.m4a")},
                                       std::pair{QStringLiteral("--them"), QStringLiteral("them.m4a")}}) {
        // Both --you and --them have to be present by now, as the value is used without a test.
        const QString source = *run.value(option);
        const QString target = folder + QLatin1Char('/') + name;
        // Through the same windows as the processing reads the tracks: two hours of samples would
        // otherwise lie in memory whole, twice. A track that cannot be one leaves no meeting behind.
        try {
            awaitBlocking(
                [&] { AudioRecorder::convertToM4A(source, target, AudioRecorder::meetingCeiling()); });
        } catch (...) {
            // Removes the whole folder, so a failure on the second track also takes away the first
            // one, already converted. The meeting itself has not been saved yet, so nothing in the
            // store needs undoing.
            QDir(folder).removeRecursively();
            throw;
        }
    }
    Meeting meeting;
    meeting.id = id;
    meeting.title = QStringLiteral("CLI test");
    meeting.date = QDateTime::currentDateTimeUtc();
    meeting.duration = 60;
    // Saved as processing, so if nothing changes the status, reportMeeting counts the run as
    // failed.
    meeting.status = Meeting::Status::processing;
    meeting.appName = QStringLiteral("Zoom");
    // Has to come before process(), which is handed only the id and not this object.
    store.save(meeting);

    const MeetingSettings settings = MeetingSettings::from(run.settings);
    const MeetingProcessor::Context context{store, VoiceStore::shared(), &UserNotifications::system(),
                                            settings};
    const auto start = Clock::now();
    awaitBlocking([&] { MeetingProcessor::process(id, true, true, context); });
    // The local meeting still holds the values from before processing; everything below uses the
    // copy read back here.
    const std::optional<Meeting> processed = store.meeting(id);
    if (!processed) throw std::runtime_error("the test meeting is gone from the meeting store");
    if (!reportMeeting(run, *processed, ms(start))) {
        // The error is already printed, so the test meeting can go before the run ends as failed.
        if (!run.has(QStringLiteral("--keep"))) store.remove(*processed);
        throw ReportedFailure();
    }

    if (run.has(QStringLiteral("--actions"))) {
        for (const MeetingTools::Action action :
             {MeetingTools::Action::followUp, MeetingTools::Action::slack}) {
            QString text;
            try {
                // An action that throws shows as "(failed)" and the loop goes on; it does not fail
                // the run, since the meeting itself was processed.
                text = awaitResult<QString>([&] { return MeetingTools::run(action, *processed, settings); });
            } catch (const std::exception&) {
                text = QStringLiteral("(failed)");
            }
            run.print(QStringLiteral("--- ") + MeetingTools::label(action) + QStringLiteral(" ---\n") + text);
        }
        // Takes the first speaker whose name starts with "Speaker". If there is none, the rename
        // is still tried with "Speaker 3".
        QString label = QStringLiteral("Speaker 3");
        for (const QString& speaker : processed->speakers())
            if (speaker.startsWith(QLatin1String("Speaker"))) {
                label = speaker;
                break;
            }
        // The renamed copy is only printed, never saved, so a meeting kept with --keep holds its
        // speakers as processing left them.
        const Meeting renamed = MeetingTools::rename(*processed, label, QStringLiteral("Priya"));
        run.print(QStringLiteral("--- renamed speakers: ") + listLiteral(renamed.speakers()));
    }
    if (!run.has(QStringLiteral("--keep"))) store.remove(*processed);
}

// Reads a map such as "Speaker 1=Ana,Speaker 2=Ben", renames those speakers in one meeting, and
// hands each new name, with its voice print if there is one, to the voice store. The meeting is
// the first in store order whose title contains the --in text, in upper or lower case, or without
// --in the first test meeting.
void teachVoicesCommand(Run& run, const QString& map) {
    MeetingStore& store = MeetingStore::shared();
    const std::optional<QString> titlePart = run.value(QStringLiteral("--in"));
    std::optional<Meeting> found;
    for (const Meeting& m : store.meetings()) {
        const bool matches = titlePart ? m.title.contains(*titlePart, Qt::CaseInsensitive)
                                       : m.id.startsWith(QLatin1String("cli-test"));
        if (matches) {
            found = m;
            break;
        }
    }
    if (!found && titlePart)
        throw std::runtime_error(
            QStringLiteral("no meeting's title holds \u201c%1\u201d").arg(*titlePart).toStdString());
    if (!found) throw std::runtime_error("no test meeting (run --meeting --keep first)");
    Meeting meeting = *found;
    // Kept as it was read, so that the meeting is saved below only if a rename changed something.
    const Meeting stored = meeting;
    VoiceStore& voices = VoiceStore::shared();
    bool skipped = false;
    // Empty pieces are dropped, so a trailing comma does no harm. A piece such as "Speaker 1="
    // gives only one part and is reported as skipped.
    for (const QString& piece : map.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList parts;
        for (const QString& part : piece.split(QLatin1Char('='), Qt::SkipEmptyParts))
            parts << TextHelpers::trimBlanks(part);
        if (parts.size() != 2 || !MeetingTools::canRename(parts[0], parts[1])) {
            run.printError(QStringLiteral("skipped \"%1\": write a label and a new name, like Speaker 1=Ana")
                               .arg(TextHelpers::trimBlanks(piece)));
            skipped = true;
            continue;
        }
        // Each rename builds on the one before it, so a later piece must use the names as the
        // earlier pieces left them.
        meeting = MeetingTools::rename(meeting, parts[0], parts[1]);
        std::optional<VoicePrint> print;
        // Looked up under the new name, because the meeting has already been renamed. Without a
        // voice there, learn() is still called, with an empty print.
        if (meeting.voices && meeting.voices->contains(parts[1])) print = meeting.voices->value(parts[1]);
        voices.learn(parts[1], print, run.settings.rememberVoices());
    }
    // The voices were already taught inside the loop; this save concerns the meeting alone.
    if (!(meeting == stored)) store.save(meeting);
    QStringList keys = meeting.voices ? meeting.voices->keys() : QStringList();
    keys.sort();
    QStringList known;
    for (const VoiceBook::Person& person : voices.book().people)
        known << person.name;
    run.print(meeting.title + QStringLiteral(": voices ") + listLiteral(keys) + QStringLiteral(" · known: ") +
              listLiteral(known));
    // The names that could be read are given; one that could not still fails the run.
    if (skipped) throw ReportedFailure();
}

// Writes fresh notes for the first ready meeting whose title contains the text, and prints them.
// Nothing is saved, so the stored notes stay as they were and templates can be compared freely.
void rewriteCommand(Run& run, const QString& titlePart) {
    std::optional<Meeting> found;
    for (const Meeting& m : MeetingStore::shared().meetings())
        if (m.status == Meeting::Status::ready && m.title.contains(titlePart, Qt::CaseInsensitive)) {
            found = m;
            break;
        }
    const std::optional<QString> raw = run.value(QStringLiteral("--template"));
    // Empty both when --template is absent and when its name is unknown; raw tells the two apart
    // in the message below.
    const std::optional<MeetingTemplate> kind = raw ? MeetingTemplates::fromRaw(*raw) : std::nullopt;
    if (!found)
        throw std::runtime_error(
            QStringLiteral("no ready meeting's title holds \u201c%1\u201d").arg(titlePart).toStdString());
    // Checked before any notes are written, and the message lists every template name so that the
    // next try can succeed.
    if (!kind) {
        QStringList names;
        for (const MeetingTemplate t : MeetingTemplates::allCases())
            names << MeetingTemplates::toRaw(t);
        throw std::runtime_error((raw ? QStringLiteral("no template is named \u201c%1\u201d: ").arg(*raw)
                                      : QStringLiteral("--rewrite needs --template: "))
                                     .append(names.join(QStringLiteral(", ")))
                                     .toStdString());
    }
    const auto start = Clock::now();
    // The clean transcript is preferred; a meeting without one falls back to the raw transcript.
    const QString transcript = found->cleanTranscript.value_or(found->transcript);
    const MeetingSettings settings = MeetingSettings::from(run.settings);
    const MeetingNotes::Written written =
        awaitResult<MeetingNotes::Written>([&] { return MeetingNotes::write(transcript, settings, *kind); });
    run.print(QLatin1Char('[') + MeetingTemplates::label(*kind) + QStringLiteral(", ") + ms(start) +
              QStringLiteral("] # ") + written.title.value_or(found->title) + QLatin1Char('\n') +
              written.notes);
}

namespace {

// The stretches [from, to) of the track at `path`, read ten seconds at a time so that only what
// they hold is kept, and the track's length in samples. Throws as AudioRecorder::load() does.
std::pair<std::vector<Samples>, qsizetype>
readStretches(const QString& path, const std::vector<Diarization::SampleRange>& ranges) {
    // Slices is given the ranges by rising start, while the caller wants its own order back.
    // order[k] holds the caller's index of the k-th sorted range: for starts 32000 and 0 it is {1,
    // 0}, so the first slice lands in stretches[1].
    std::vector<size_t> order(ranges.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ranges[a].from < ranges[b].from; });
    std::vector<std::pair<qsizetype, qsizetype>> sorted;
    for (const size_t i : order)
        sorted.push_back({ranges[i].from, ranges[i].to});
    std::vector<Samples> stretches(ranges.size());
    MeetingTurns::Slices slices(std::move(sorted), [&](size_t k, std::span<const float> slice) {
        stretches[order[k]].assign(slice.begin(), slice.end());
    });
    qsizetype length = 0;
    const bool read = awaitResult<bool>([&] {
        return AudioCodec::decodeInWindows(
            path, AudioRecorder::sampleRate, 10 * AudioRecorder::sampleRate,
            [&](std::span<const float> samples) {
                // Counts every decoded sample, inside a range or not, because the caller checks
                // its segments against the full length.
                length += qsizetype(samples.size());
                slices.feed(samples);
                return true;
            },
            AudioRecorder::meetingCeiling());
    });
    if (!read) throw RecorderError();
    // Comes after the last window, once the whole track has been fed.
    slices.finish();
    return {std::move(stretches), length};
}

} // namespace

// Cuts the track into segments at the given times and prints one of three things: a fingerprint
// per segment with --dump, a table of distances with --dist, or otherwise a speaker number per
// turn. With both options, --dump wins.
void diarizeCommand(Run& run, const QString& path) {
    // A time that is not finite names no place in the audio.
    const std::optional<std::vector<double>> startList = secondsList(*run.value(QStringLiteral("--starts")));
    if (!startList) throw std::runtime_error(segmentsRefused);
    const std::vector<double>& starts = *startList;
    float threshold = 4.6f;
    if (const auto text = run.value(QStringLiteral("--threshold"))) {
        bool ok = false;
        // Text that is not a number leaves the default threshold in place; one that parses but is
        // not finite ends the run.
        const float value = QLocale::c().toFloat(*text, &ok);
        if (ok && !std::isfinite(value))
            throw std::runtime_error("--diarize: --threshold must be a finite number");
        if (ok) threshold = value;
    }
    const bool dump = run.has(QStringLiteral("--dump"));
    std::optional<std::vector<double>> ends;
    // A dump does not look at --ends, so there each segment runs up to the next start.
    if (!dump)
        if (const auto list = run.value(QStringLiteral("--ends"))) {
            ends = secondsList(*list);
            if (!ends) throw std::runtime_error(segmentsRefused);
        }
    if (ends && ends->size() < starts.size())
        throw std::runtime_error("--diarize: --ends needs one end for every start");
    // A segment's end: its own, the next one's start, or for the last one the end of the audio.
    const auto endOf = [&](size_t i) {
        if (ends) return (*ends)[i];
        return i + 1 < starts.size() ? starts[i + 1] : std::numeric_limits<double>::infinity();
    };
    // Segments that cannot lie in any meeting's audio are refused before any of it is read.
    const double longest = AudioRecorder::longestMeeting * AudioRecorder::sampleRate;
    std::vector<Diarization::SampleRange> segments;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Seconds become whole samples, cut off rather than rounded: 1.5 gives 24000. The factor
        // has to agree with AudioRecorder::sampleRate, at which the track is decoded.
        const double from = std::trunc(starts[i] * 16000), to = std::trunc(endOf(i) * 16000);
        // Written as a negated whole so that a value that is not a number fails the test as well.
        if (!(from >= 0 && from <= to && from <= longest)) throw std::runtime_error(segmentsRefused);
        // Clamped before it becomes an integer: an end far past the audio only means its end.
        segments.push_back({qsizetype(from), qsizetype(std::min(to, longest + 1))});
    }
    // Speaker labels are worked out from the ranges Diarization picks itself, not from the
    // segments above; those still serve to check the times.
    const bool speakersOnly = !dump && !run.has(QStringLiteral("--dist"));
    // Only the stretches looked at are kept: a meeting's track is hours long.
    const auto [stretches, n] =
        readStretches(path, speakersOnly ? Diarization::speakerRanges(starts, ends) : segments);
    // Can only be checked now, as the length is known once the track has been decoded. A start
    // exactly at the end still passes.
    for (const Diarization::SampleRange& segment : segments)
        if (segment.from > n) throw std::runtime_error(segmentsRefused);

    if (dump) {
        for (const Samples& stretch : stretches) {
            // A stretch may yield no fingerprint. It then prints "nil", which keeps one line per
            // segment.
            const auto print = Diarization::fingerprint(stretch);
            QStringList values;
            if (print)
                for (float v : *print)
                    values << QString::asprintf("%.3f", double(v));
            run.print(QStringLiteral("F ") + (print ? values.join(QLatin1Char(' ')) : QStringLiteral("nil")));
        }
        return;
    }
    if (speakersOnly) {
        std::vector<Diarization::TurnPrint> prints;
        for (const Samples& stretch : stretches)
            prints.push_back(Diarization::turnPrint(stretch));
        // An empty result means the turns were not split into several speakers, which is reported
        // as one voice.
        const auto labels = Diarization::speakers(prints, ends.has_value(), threshold, 6);
        if (!labels) {
            run.print(QStringLiteral("speakers: one voice"));
            return;
        }
        QStringList numbers;
        for (int label : *labels)
            numbers << QString::number(label);
        run.print(QStringLiteral("speakers: ") + numbers.join(QLatin1Char(' ')));
        return;
    }
    // Only the first 12 values of each fingerprint are compared. A stretch without a fingerprint
    // gets neither row nor column, so the table can be smaller than the list of segments.
    std::vector<std::vector<float>> means;
    for (const Samples& stretch : stretches)
        if (const auto print = Diarization::fingerprint(stretch))
            means.emplace_back(print->begin(), print->begin() + 12);
    for (const auto& row : means) {
        QStringList cells;
        for (const auto& other : means)
            cells << QString::asprintf("%5.2f", double(Diarization::distance(row, other)));
        run.print(cells.join(QLatin1Char(' ')));
    }
}

} // namespace talvoren::CLI
