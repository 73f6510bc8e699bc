// Peak memory of the work on long recordings, measured in a process of its own doing exactly what
// the app does, against a provider on 127.0.0.1: long WAVs through the cloud file transcription
// (100 minutes of speech no longer fit the upload once compressed, and are refused), and a
// meeting's two tracks through the after-meeting processing. The developer commands that do the
// same are measured in the real talvoren binary: "--file" with a 12-minute WAV (as large as a
// provider takes: it goes up as it is, read from the disk while it is sent), "--meeting" with two
// 2-hour tracks. The audio is made when the benchmark runs (sox, for the commands' inputs).
// Targets for the real binary: "--file" of 12 minutes under 150 MB, "--meeting" of two 2-hour
// tracks under 300 MB; a run past its target ends in an error naming both figures.
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/AudioTrackWriter.h"
#include "shell/FileTranscription.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"
#include "support/TestAudio.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <QSettings>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;

const QString meetingId = QStringLiteral("2026-03-05T14-30-00Z");

qint64 peakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Speech of one voice at the given pitch factor, made `seconds` long: the recorded sentence,
// resampled to shift its pitch, with a breath after it.
std::vector<float> voice(double pitch, double seconds) {
    static const std::vector<float> sentence = testing::pcmToFloats(testing::speechPcm());
    std::vector<float> out;
    while (out.size() < size_t(seconds * 16000)) {
        for (double at = 0; at < double(sentence.size() - 1); at += pitch)
            out.push_back(sentence[size_t(at)]);
        out.insert(out.end(), 4000, 0.0f);
    }
    out.resize(size_t(seconds * 16000));
    return out;
}

// A call side of `minutes`: turns of about 20 s, a silence as long after each, the voices taking
// turns; written a turn at a time.
void writeTrack(const QString& path, double minutes, const std::vector<double>& pitches) {
    auto writer = AudioTrackWriter::create(path, 16000, 32000, AudioTrackWriter::Layout::whole);
    const std::vector<float> quiet(size_t(20 * 16000), 0.0f);
    std::vector<std::vector<float>> turns;
    for (const double p : pitches)
        turns.push_back(voice(p, 20));
    for (size_t turn = 0; double(turn) * 40 < minutes * 60; ++turn) {
        writer->write(turns[turn % turns.size()]);
        writer->write(quiet);
    }
    writer->finish();
}

// 16 kHz mono 16-bit WAV of `minutes` of one voice with pauses, written a minute at a time.
void writeWav(const QString& path, double minutes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const quint32 data = quint32(minutes * 60 * 16000 * 2);
    const QByteArray header = testing::wavHeader(16000, 1, data);
    file.write(header);
    const std::vector<float> minute = voice(1.0, 60);
    QByteArray pcm(qsizetype(minute.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < minute.size(); ++i)
        qToLittleEndian(qint16(std::lround(std::clamp(minute[i], -1.0f, 1.0f) * 32767)), pcm.data() + 2 * i);
    for (int m = 0; m < int(minutes); ++m)
        file.write(pcm);
}

// One segment for every 5 s of the upload, as a provider's timed answer gives them.
FakeHttpServer::Response transcription(const FakeHttpServer::Request& request) {
    const FakeHttpServer::Part* file = request.part(QStringLiteral("file"));
    const double seconds = file ? double(file->data.size()) / 4000.0 : 0;
    QJsonArray segments;
    for (double at = 0; at < seconds; at += 5)
        segments.append(
            QJsonObject{{"start", at}, {"end", at + 4.5}, {"text", " We went over the plan again."}});
    return FakeHttpServer::Response::json(
        QJsonObject{{"text", "We went over the plan."}, {"segments", segments}});
}

FakeHttpServer::Response chat(const QString& content) {
    return FakeHttpServer::Response::json(QJsonObject{
        {"choices",
         QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
}

struct Provider {
    FakeHttpServer server;
    Provider() {
        server.setHandler([](const FakeHttpServer::Request& r) {
            if (r.path.endsWith(QLatin1String("/audio/transcriptions"))) return transcription(r);
            return chat(
                QStringLiteral("# Plan\n\n## Summary\nThey went over the plan.\n## Action items\n- [ ] "
                               "Send the budget — You"));
        });
    }
    ProviderEndpoint endpoint() const {
        return {server.url("/v1"), "sk-bench", "whisper-1", "fast-model", "smart-model", "", "openai"};
    }
};

// The peak of a child process that runs this program with `arguments`; -1 when it failed.
double childPeakMB(const QStringList& arguments, QString& failure) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) {
        failure = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        return -1;
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    failure = QString::fromUtf8(lines.value(1));
    return lines.value(0).toDouble() / 1024.0;
}

void BM_FileTranscriptionPeak(benchmark::State& state) {
    Provider provider;
    QTemporaryDir dir;
    const QString wav = dir.filePath("lecture.wav");
    writeWav(wav, double(state.range(0)));
    std::string label;
    for (auto _ : state) {
        QString failure;
        const double peak = childPeakMB({"--file", wav, provider.endpoint().baseURL}, failure);
        if (peak < 0) {
            const std::string message = failure.toStdString();
            return state.SkipWithError(message.c_str());
        }
        state.counters["peak_MB"] = peak;
        label = failure.isEmpty() ? "transcribed" : "refused: " + failure.toStdString();
    }
    state.SetLabel(std::to_string(state.range(0)) + " min WAV, " + label);
}
BENCHMARK(BM_FileTranscriptionPeak)
    ->Arg(60)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_MeetingProcessingPeak(benchmark::State& state) {
    Provider provider;
    QTemporaryDir dir;
    {
        MeetingStore store(dir.filePath("Meetings"));
        Meeting m;
        m.id = meetingId;
        m.title = QStringLiteral("Planning");
        m.date = QDateTime::currentDateTimeUtc();
        m.status = Meeting::Status::recording;
        store.save(m);
        const double minutes = double(state.range(0));
        writeTrack(store.folder(meetingId) + "/you.m4a", minutes, {1.0});
        writeTrack(store.folder(meetingId) + "/them.m4a", minutes, {0.8, 1.25});
    }
    for (auto _ : state) {
        QString failure;
        const double peak = childPeakMB({"--meeting", dir.path(), provider.endpoint().baseURL}, failure);
        if (peak < 0) {
            const std::string message = failure.toStdString();
            return state.SkipWithError(message.c_str());
        }
        state.counters["peak_MB"] = peak;
    }
    state.SetLabel(std::to_string(state.range(0)) + " min meeting");
}
BENCHMARK(BM_MeetingProcessingPeak)
    ->Arg(15)
    ->Arg(120)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One minute of the recorded sentence with pauses as a WAV, made `minutes` long by sox; `pitch`
// in cents gives another voice. A meeting's side with `turns` is quiet every other minute, which
// keeps its compressed track within what the provider takes.
QString soxTrack(const QTemporaryDir& dir, const QString& name, int minutes, int pitch = 0,
                 bool turns = false) {
    const QString raw = dir.filePath(name + ".raw");
    {
        std::vector<float> minute = voice(1.0, 60);
        if (turns) {
            minute.insert(minute.end(), minute.size(), 0.0f);
            minutes /= 2;
        }
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        QByteArray pcm(qsizetype(minute.size() * 2), Qt::Uninitialized);
        for (size_t i = 0; i < minute.size(); ++i)
            qToLittleEndian(qint16(std::lround(std::clamp(minute[i], -1.0f, 1.0f) * 32767)),
                            pcm.data() + 2 * i);
        file.write(pcm);
    }
    const QString path = dir.filePath(name);
    QStringList args{"-D", "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                     raw,  path};
    if (pitch != 0) args << "pitch" << QString::number(pitch);
    if (minutes > 1) args << "repeat" << QString::number(minutes - 1);
    // Hours of audio on a busy machine can take longer than the tests' tool limit.
    QProcess sox;
    sox.setProcessChannelMode(QProcess::ForwardedChannels);
    sox.start(QStringLiteral("sox"), args);
    const bool made =
        sox.waitForFinished(-1) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
    QFile::remove(raw);
    return made ? path : QString();
}

// The launcher's side: runs `argv` (the program first) in a child and writes the child's peak
// resident memory in kB to `peakPath`; exits as the child did. A process started by a large one
// is counted at the large one's size until it grows past it (the kernel keeps the peak of the
// memory an exec replaces), so the app is started from this small process, before it has made
// anything, never from the benchmark itself.
int launchMeasured(const char* peakPath, char** argv) {
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 127;
    if (FILE* out = std::fopen(peakPath, "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the real talvoren with `arguments` in a home of its own that uses `provider`; its peak
// resident memory in MB, or -1 with what it printed in `output`.
double appPeakMB(const Provider& provider, const QStringList& arguments, QString& output) {
    QTemporaryDir home;
    {
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("onboarded", true);
        conf.setValue("provider", "custom");
        conf.setValue("baseURL.custom", provider.endpoint().baseURL);
        conf.setValue("transcriptionModel.custom", "whisper-1");
        conf.setValue("cleanupModel.custom", "fast-model");
        conf.setValue("smartModel.custom", "smart-model");
    }
    QProcessEnvironment env = talvoren::testing::environmentInHome(home.path());
    env.remove("TALVOREN_API_KEY");
    const QString binary =
        qEnvironmentVariable("TALVOREN_BENCH_BINARY", QStringLiteral(TALVOREN_BINARY_PATH));
    const QString peakPath = home.filePath("peak.txt");
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start(QCoreApplication::applicationFilePath(),
                   QStringList{QStringLiteral("--launch-measured"), peakPath, binary} + arguments);
    if (!launcher.waitForStarted()) {
        output = QStringLiteral("could not start %1").arg(binary);
        return -1;
    }
    launcher.waitForFinished(-1);
    output = QString::fromUtf8(launcher.readAll()).trimmed();
    QFile peak(peakPath);
    if (launcher.exitStatus() != QProcess::NormalExit || launcher.exitCode() != 0 ||
        !peak.open(QIODevice::ReadOnly))
        return -1;
    return peak.readAll().trimmed().toDouble() / 1024.0;
}

// What a regression would cross: the peak the command stays under today, with room.
void judge(benchmark::State& state, double peakMB, double targetMB) {
    state.counters["peak_MB"] = peakMB;
    state.counters["target_MB"] = targetMB;
    if (peakMB > targetMB) {
        const std::string message = QStringLiteral("peak %1 MB over the target of %2 MB")
                                        .arg(peakMB, 0, 'f', 1)
                                        .arg(targetMB, 0, 'f', 0)
                                        .toStdString();
        state.SkipWithError(message.c_str());
    }
}

void BM_FileCommandPeak(benchmark::State& state) {
    Provider provider;
    QTemporaryDir dir;
    const QString wav = soxTrack(dir, "lecture.wav", int(state.range(0)));
    if (wav.isEmpty()) return state.SkipWithError("sox could not make the WAV");
    for (auto _ : state) {
        QString output;
        const double peak = appPeakMB(provider, {"--provider", "custom", "--file", wav}, output);
        if (peak < 0 || !output.contains(QLatin1String("file raw ["))) {
            const std::string message = output.right(400).toStdString();
            return state.SkipWithError(message.c_str());
        }
        judge(state, peak, 150);
    }
    state.SetLabel("talvoren --file, " + std::to_string(state.range(0)) + " min WAV of " +
                   std::to_string(QFileInfo(wav).size() >> 20) + " MB");
}
BENCHMARK(BM_FileCommandPeak)->Arg(12)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_MeetingCommandPeak(benchmark::State& state) {
    Provider provider;
    QTemporaryDir dir;
    const int minutes = int(state.range(0));
    const QString you = soxTrack(dir, "you.wav", minutes, 0, true);
    const QString them = soxTrack(dir, "them.wav", minutes, -300, true);
    if (you.isEmpty() || them.isEmpty()) return state.SkipWithError("sox could not make the tracks");
    for (auto _ : state) {
        QString output;
        const double peak =
            appPeakMB(provider, {"--provider", "custom", "--meeting", "--you", you, "--them", them}, output);
        if (peak < 0 || !output.contains(QLatin1String("meeting [ready"))) {
            const std::string message = output.left(400).toStdString();
            return state.SkipWithError(message.c_str());
        }
        judge(state, peak, 300);
    }
    state.SetLabel("talvoren --meeting, two " + std::to_string(minutes) + " min WAV tracks");
}
BENCHMARK(BM_MeetingCommandPeak)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The child's side: the work, then its peak in kB on standard output (or what failed).
int child(const QStringList& args) {
    ProviderEndpoint endpoint{args.at(3), "sk-bench", "whisper-1", "fast-model", "smart-model", "", "openai"};
    if (args.at(1) == QLatin1String("--file")) {
        Pipeline::Settings settings;
        settings.provider = talvoren::Provider::openai;
        settings.canUseCloud = true;
        settings.endpoint = endpoint;
        try {
            FileTranscription::rawTranscript(args.at(2), settings);
        } catch (const FileTranscriptionError& error) {
            // A refusal is an outcome the user sees too; its peak counts as well.
            std::printf("%lld\n%s\n", peakKilobytes(), error.what());
            return 0;
        } catch (const std::exception& error) {
            std::printf("%s\n", error.what());
            return 1;
        }
    } else {
        MeetingStore store(args.at(2) + "/Meetings");
        VoiceStore voices(args.at(2) + "/voices.json");
        MeetingSettings settings;
        settings.provider = talvoren::Provider::openai;
        settings.canUseCloud = true;
        settings.endpoint = endpoint;
        settings.meetingCleanTranscript = false;
        MeetingProcessor::process(meetingId, true, true,
                                  MeetingProcessor::Context{store, voices, nullptr, settings});
        const Meeting m = *store.meeting(meetingId);
        if (m.status != Meeting::Status::ready) {
            std::printf("%s\n", m.error.value_or(QStringLiteral("not processed")).toUtf8().constData());
            return 1;
        }
    }
    std::printf("%lld\n", peakKilobytes());
    return 0;
}

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    // Before anything is made, so the launcher stays small.
    if (argc > 3 && std::strcmp(argv[1], "--launch-measured") == 0)
        return talvoren::launchMeasured(argv[2], argv + 3);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 &&
        (args.at(1) == QLatin1String("--file") || args.at(1) == QLatin1String("--meeting")))
        return talvoren::child(args);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
