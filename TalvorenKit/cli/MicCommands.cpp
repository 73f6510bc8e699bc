/*
 * Shows how a microphone is chosen and checks that recording from it works. One command prints the
 * devices and the choice the settings lead to, one records a take and measures it, one moves a
 * single recorder from microphone to microphone, and one runs the voice analysis on audio files.
 * The recording commands set the recorder's deviceUID before each start() and collect the samples
 * from stop(). Where several devices or files are tried, one failure is noted and fails the run
 * only after the rest are done.
 */
#include "cli/Commands.h"

#include "cli/CLI.h"
#include "meetings/MeetingDetector.h"
#include "platform/Folders.h"
#include "platform/SystemPermissions.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"
#include "speech/AudioDevices.h"
#include "speech/AudioRecorder.h"
#include "speech/VoiceSense.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// A double, so that sample counts divided by it give fractions of a second.
constexpr double rate = AudioRecorder::sampleRate;

QString truth(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The shortest form of a number with at least one digit after the point: 4 gives "4.0".
QString plainDecimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The letters catch what must not get a ".0": an exponent as in 1e+20, "nan" and "inf".
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

QString nameList(const std::vector<AudioDevice>& devices) {
    QStringList names;
    for (const AudioDevice& d : devices)
        names << u'"' + d.name + u'"';
    return u'[' + names.join(QStringLiteral(", ")) + u']';
}

// Tests for the recorder's type first, as what() would otherwise be printed for it too.
QString errorText(const std::exception& error) {
    // The recorder's own error prints as its case.
    if (dynamic_cast<const RecorderError*>(&error)) return QStringLiteral("noInput");
    return QString::fromUtf8(error.what());
}

// Gives an empty name for a uid that is not in the list, including the empty uid; callers then
// fall back to a name for the default device.
QString nameOf(const std::vector<AudioDevice>& inputs, const QString& uid) {
    for (const AudioDevice& d : inputs)
        if (d.uid == uid) return d.name;
    return {};
}

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

// Only reads and prints; no recording is started and no setting changed. The last line names the
// microphone that the settings lead to, which can differ from both the system default and the
// automatic choice.
void micInfoCommand(Run& run, const QString&) {
    const std::optional<quint32> defaultID = AudioDevices::defaultInputID();
    const std::vector<AudioDevice> inputs = AudioDevices::inputs();
    // Stays "none" when there is no default input, or when its id is not among the listed inputs.
    QString defaultName = QStringLiteral("none");
    for (const AudioDevice& d : inputs)
        if (defaultID && d.id == *defaultID) {
            defaultName = d.name;
            break;
        }
    run.print(QStringLiteral("default input: %1, bluetooth: %2")
                  .arg(defaultName, truth(defaultID && AudioDevices::isBluetooth(*defaultID))));
    const auto builtIn = AudioDevices::builtInMic();
    run.print(QStringLiteral("built-in mic: ") + (builtIn ? builtIn->name : QStringLiteral("none")));
    for (const AudioDevice& d : inputs)
        run.print(QStringLiteral("  • %1: %2").arg(d.name, AudioDevices::caseName(AudioDevices::kind(d))));
    const bool preferBuiltIn = run.settings.preferBuiltInMic();
    const auto automatic = AudioDevices::automatic(preferBuiltIn);
    run.print(QStringLiteral("automatic: %1; ranked: %2")
                  .arg(automatic ? automatic->name : QStringLiteral("none"),
                       nameList(AudioDevices::ranked(inputs, preferBuiltIn))));
    const std::optional<QString> callApp =
        MeetingDetector::callApp(Workspaces::system(), SystemPermissions::system().isAccessibilityTrusted());
    run.print(QStringLiteral("mic in use by an app: %1; call app: %2")
                  .arg(truth(AudioDevices::someoneIsRecording()), callApp.value_or(QStringLiteral("none"))));
    // Three answers are possible: muted, not muted, or "?" when the output does not tell.
    const std::optional<bool> muted = AudioDevices::outputMuted();
    run.print(QStringLiteral("speakers: playing %1 · headphones %2 · muted %3 · when playing: %4")
                  .arg(truth(AudioDevices::outputIsPlaying()), truth(AudioDevices::outputIsHeadphones()),
                       muted ? truth(*muted) : QStringLiteral("?"), label(run.settings.playbackMode())));
    const QString uid = AudioDevices::preferredUID(run.settings.inputDeviceUID(), preferBuiltIn);
    // Starts from the system default, and is replaced only if a preferred uid exists and belongs
    // to a listed input.
    QString from = defaultName;
    if (!uid.isEmpty()) {
        const QString named = nameOf(inputs, uid);
        if (!named.isEmpty()) from = named;
    }
    run.print(QStringLiteral("Talvoren will record from: ") + from);
}

// Records one take and prints its length, levels and voice, with options to pick the device, mute
// the speakers and save the file. Once the speakers are muted, each way out has to pass through
// unmute().
void micTestCommand(Run& run, const QString&) {
    // What follows is not always the seconds ("--mic-test --device X"): then the usual length. A
    // number that cannot be waited out is refused, as --meeting-live refuses it.
    double seconds = 4;
    if (const auto text = run.value(QStringLiteral("--mic-test")); text && number(*text))
        seconds = secondsToWait(*text, "--mic-test: the seconds must be a finite number, 0 or more");
    // A file that cannot take the take is said before anything records.
    const std::optional<QString> savePath = run.value(QStringLiteral("--save"));
    if (savePath) checkOutput(*savePath);
    const std::vector<AudioDevice> inputs = AudioDevices::inputs();
    AudioRecorder recorder;
    recorder.deviceUID =
        AudioDevices::preferredUID(run.settings.inputDeviceUID(), run.settings.preferBuiltInMic());
    // Overrides the microphone from the settings with the first whose name contains the text, in
    // upper or lower case. If none matches, the one from the settings stays.
    if (const auto name = run.value(QStringLiteral("--device"))) {
        const QString wanted = name->toLower();
        for (const AudioDevice& d : inputs)
            if (d.name.toLower().contains(wanted)) {
                recorder.deviceUID = d.uid;
                break;
            }
    }
    // The output this run muted, by name, so that exactly that one is unmuted again.
    std::optional<QString> mutedOutput;
    // Mutes only an output known to be unmuted: an unknown state does not equal false, so it is
    // left alone. An output that was already muted is not touched either, and so is not unmuted at
    // the end.
    if (run.has(QStringLiteral("--mute")) && !AudioDevices::outputIsHeadphones() &&
        AudioDevices::outputMuted() == false) {
        const auto output = AudioDevices::defaultOutputUID();
        if (output && AudioDevices::setOutputMuted(*output, true)) mutedOutput = output;
    }
    // Forgets the output once it is unmuted, so a second call does nothing.
    auto unmute = [&] {
        if (mutedOutput) AudioDevices::setOutputMuted(*mutedOutput, false);
        mutedOutput.reset();
    };
    // Ctrl-C during the recording must not leave the speakers muted.
    const UndoOnInterrupt unmuteOnInterrupt(unmute);
    // Counted by the recorder's callbacks while the take runs, and printed with the measurements.
    int resets = 0, lost = 0;
    recorder.onEngineReset = [&resets] { ++resets; };
    recorder.onDeviceLost = [&lost] { ++lost; };
    QString label = nameOf(inputs, recorder.deviceUID);
    if (label.isEmpty()) label = QStringLiteral("system default");
    run.print(QStringLiteral("recording %1s from: %2 (talk now)%3")
                  .arg(plainDecimal(seconds), label,
                       mutedOutput ? QStringLiteral(" · speakers muted") : QString()));

    try {
        recorder.start();
    } catch (const std::exception& error) {
        run.printError(QStringLiteral("couldn't start: ") + errorText(error));
        // Nothing was recorded, but the speakers may already be muted, so they come back before
        // the run ends.
        unmute();
        throw ReportedFailure();
    }
    spinRunLoop(seconds);
    // Voice and peak are the recorder's running values, read before stop() ends the take.
    const double voice = recorder.voiceSoFar().voiced;
    const float peak = recorder.peakSoFar();
    const Samples samples = recorder.stop();
    const AudioRecorder::Trimmed kept = AudioRecorder::trimSilence(samples);
    float sum = 0;
    for (float s : samples)
        sum += s * s;
    // The root of the mean square: samples 0.5 and -0.5 give 0.5, where a plain mean would give 0.
    // Dividing by at least 1 keeps an empty take at 0.
    const float rms = std::sqrt(sum / float(std::max<size_t>(1, samples.size())));
    // Has to be printed before unmute(), which clears mutedOutput and would make the line say
    // "playing".
    run.print(QString::asprintf("samples %.1fs · peak %.3f · rms %.4f · active sound %.1fs · voice %.1fs · "
                                "kept %.1fs · engine resets %d · mic lost %d · speakers %s",
                                double(samples.size()) / rate, double(peak), double(rms), kept.voicedSeconds,
                                voice, double(kept.samples.size()) / rate, resets, lost,
                                mutedOutput ? "muted" : "playing"));
    // The take is the user's voice. A file that could not be saved ends the run as an error, once
    // the speakers are back.
    QString notSaved;
    if (savePath) Folders::writeOwnFile(*savePath, AudioRecorder::wav(samples), &notSaved);
    // Looks for the first sample that stands out from near silence; its index divided by the rate
    // is the delay before sound arrived.
    const auto first =
        std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.0005f; });
    if (first == samples.end())
        run.print(QStringLiteral("no sound at all"));
    else
        run.print(QString::asprintf("first sound after %.2fs", double(first - samples.begin()) / rate));
    // Near silence is tested first, as it points to the microphone rather than to a quiet speaker.
    // Otherwise 0.3 seconds of voice are enough to count as heard.
    if (peak < 0.0001f)
        run.print(QStringLiteral("⚠︎ mic delivered silence (muted, or no permission)"));
    else if (voice >= 0.3)
        run.print(QStringLiteral("✓ heard a voice"));
    else
        run.print(QStringLiteral("· no voice heard (that's fine if you stayed quiet)"));
    unmute();
    // Thrown last, so that the measurements are printed and the speakers are back even if the file
    // was not saved.
    if (!notSaved.isEmpty()) throw std::runtime_error(notSaved.toStdString());
}

// Moves one recorder through the microphones, recording 1.5 seconds on each, and prints how long
// every switch took. Virtual devices are left out of the round: a ranking of A, a virtual one and
// B gives the visits A, B, A.
void micSwitchTestCommand(Run& run, const QString&) {
    const std::vector<AudioDevice> inputs = AudioDevices::inputs();
    const std::vector<AudioDevice> ranked = AudioDevices::ranked(inputs, false);
    std::vector<AudioDevice> visits;
    for (const AudioDevice& d : ranked)
        if (AudioDevices::kind(d) != AudioDevices::Kind::virtualDevice) visits.push_back(d);
    // Ends on the preferred microphone.
    if (!ranked.empty()) visits.push_back(ranked.front());
    AudioRecorder recorder;
    size_t kept = 0;
    bool refused = false;
    for (size_t i = 0; i < visits.size(); ++i) {
        // Taken before the stop, so from the second visit on the time covers both ending the old
        // take and starting the new one.
        const auto t0 = std::chrono::steady_clock::now();
        // Adds up what each earlier visit recorded; the last one is added after the loop.
        if (i > 0) kept += recorder.stop().size();
        recorder.deviceUID = visits[i].uid;
        try {
            recorder.start();
        } catch (const std::exception& error) {
            run.printError(visits[i].name + QStringLiteral(": couldn't start: ") + errorText(error));
            // Remembered instead of thrown, so the remaining microphones still get their turn.
            refused = true;
            continue;
        }
        const double ms = elapsedMs(t0);
        spinRunLoop(1.5);
        run.print(QString::asprintf("%s: switched in %.0f ms · %.1fs of audio · peak %.3f",
                                    qPrintable(visits[i].name), ms, double(recorder.sampleCount()) / rate,
                                    double(recorder.peakSoFar())));
    }
    kept += recorder.stop().size();
    run.print(QString::asprintf("kept %.1fs across all mics", double(kept) / rate));
    // Every microphone that works was visited; one that would not start still fails the run.
    if (refused) throw ReportedFailure();
}

// Takes a comma-separated list of paths and prints one line of results for each file that loads.
// Empty entries are dropped, but blanks around a path are kept as part of it.
void voiceSenseCommand(Run& run, const QString& files) {
    // Each file is analysed that can be; one that can't still fails the run.
    bool unread = false;
    for (const QString& path : files.split(u',', Qt::SkipEmptyParts)) {
        Samples samples;
        try {
            samples = AudioRecorder::load(path, AudioRecorder::takeCeiling());
        } catch (const std::exception& error) {
            run.printError(QStringLiteral("error: ") + describe(error));
            unread = true;
            continue;
        }
        // Started after loading, so the time shown is that of the analysis and the tightening
        // alone.
        const auto start = std::chrono::steady_clock::now();
        const VoiceSense::Summary summary = VoiceSense::summarize(samples, true);
        const Samples tightened = VoiceSense::tightenPauses(samples, 1.2, 0.5);
        const double ms = elapsedMs(start);
        const double length = double(samples.size()) / rate;
        // The two figures after "pauses" are the length of the whole take before and after
        // tightening, not the length of the pauses themselves.
        run.print(QString::asprintf(
            "%s  voiced %.1fs of %.1fs · speech %.2f · music %.2f · %s · pauses %.1fs→%.1fs · "
            "%.0f ms",
            qPrintable(QFileInfo(path).fileName()), summary.voicedSeconds, length, summary.speech,
            summary.music, summary.isSpeech ? "HUMAN" : "no voice", length, double(tightened.size()) / rate,
            ms));
    }
    if (unread) throw ReportedFailure();
}

} // namespace talvoren::CLI
