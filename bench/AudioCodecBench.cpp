// AAC encoding and decoding of a minute of speech, next to the ffmpeg command line doing the
// same work, so the two figures come from one run on one machine; and the time from the end of a
// minute-long take to its upload request reaching a provider on 127.0.0.1.
//
// The counter "x_realtime" is seconds of audio handled per second of wall time.
//
// OpenAudioLibraries: opening the audio libraries again after they were closed for being idle,
// and the resident memory they hold while open.

#include "platform/linux/FFmpegLibrary.h"
#include "speech/AudioRecorder.h"
#include "speech/Transcriber.h"

#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace talvoren {
namespace {

// A single Fixture, built by main before anything is timed, makes the synthetic speech in memory
// and as raw, M4A and MP3 files, and the codec benchmarks take their input from it. The in-process
// ones time AudioRecorder calls, while their command-line counterparts go through timeFfmpeg,
// which reads the time from ffmpeg's own output. Both end in realTime, which turns this constant
// and the iteration count into a speed, so it must stay the true length of the fixture's speech.
// OpenAudioLibraries needs no audio and measures only a lease on the libraries.
constexpr double seconds = 60.0;

struct Fixture {
    // Deletes itself and the files in it when the static fixture is destroyed at program exit, so
    // the paths below stay valid for every benchmark.
    QTemporaryDir dir;
    Samples speech; // 60 s, 16 kHz mono
    QString raw;    // the same as 32-bit float
    QString m4a;    // the same encoded by AudioRecorder::m4a
    QString mp3;    // the same as 44.1 kHz stereo MP3, as a file a user might bring

    static Fixture& shared() {
        static Fixture f;
        return f;
    }

private:
    // A tool that is missing, runs over two minutes or exits with an error ends the whole program,
    // since the later steps and the benchmarks need its output.
    static void run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                         p.readAllStandardError().constData());
            std::exit(1);
        }
    }

    Fixture() {
        const QString wav = dir.filePath(QStringLiteral("voice.wav"));
        run(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160"),
             QStringLiteral("-w"), wav,
             QStringLiteral("Talvoren turns what you say into text. It listens while you hold the key, "
                            "trims the silence around your words and sends the rest to be transcribed. "
                            "Meetings are recorded as two tracks and written up when they end.")});
        const QString voice = dir.filePath(QStringLiteral("voice.raw"));
        // Brings the synthesizer's WAV to headerless 16 kHz mono 32-bit floats, which can be read
        // straight into Samples without parsing.
        run(QStringLiteral("sox"),
            {QStringLiteral("-D"), wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
             QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("floating-point"),
             QStringLiteral("-b"), QStringLiteral("32"), voice});
        QFile in(voice);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        // Points into bytes, which must outlive the loop below.
        const auto* first = reinterpret_cast<const float*>(bytes.constData());
        const size_t count = size_t(bytes.size()) / sizeof(float);
        speech.reserve(size_t(seconds * 16000));
        // Repeats the clip until exactly 960000 samples are there, cutting the last copy short. A
        // clip of 250000 samples goes in three times whole, making 750000, and then gives its
        // first 210000.
        while (speech.size() < size_t(seconds * 16000))
            speech.insert(speech.end(), first,
                          first + std::min(count, size_t(seconds * 16000) - speech.size()));

        raw = dir.filePath(QStringLiteral("speech.raw"));
        QFile out(raw);
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(speech.data()), qint64(speech.size() * sizeof(float)));
        // Closed here because QFile buffers its writes, and the ffmpeg run below reads this file
        // from another process.
        out.close();

        m4a = dir.filePath(QStringLiteral("speech.m4a"));
        QFile encoded(m4a);
        encoded.open(QIODevice::WriteOnly);
        encoded.write(AudioRecorder::m4a(speech));
        encoded.close();

        mp3 = dir.filePath(QStringLiteral("speech.mp3"));
        // The raw file has no header, so the format, rate and channel options before -i tell
        // ffmpeg how to read it; those after it describe the MP3.
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("f32le"),
             QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
             QStringLiteral("-i"), raw, QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-ac"),
             QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
             QStringLiteral("-b:a"), QStringLiteral("128k"), mp3});
    }
};

void realTime(benchmark::State& state) {
    // The library divides a rate counter by the measured time, which is wall time only for
    // benchmarks registered with UseRealTime or UseManualTime. Ten iterations in 2 s give 60 * 10
    // / 2 = 300.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// ffmpeg's own account of its work (-benchmark): the wall time of its transcoding loop, without
// the process start and option parsing that a library call does not pay for either. Its CPU
// time is reported as "cli_cpu_ms".
void timeFfmpeg(benchmark::State& state, const QStringList& args) {
    static const QRegularExpression bench(
        QStringLiteral("bench: utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s"));
    double cpu = 0;
    for (auto _ : state) {
        QProcess p;
        // -y lets each iteration overwrite the last one's output file, and -nostdin keeps ffmpeg
        // from reading the terminal. The log level stays at its default because the "bench:" line
        // is an informational message that "-v error" would hide.
        p.start(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                            QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-benchmark")} +
                    args);
        const bool finished = p.waitForFinished(120000);
        const QRegularExpressionMatch m = bench.match(QString::fromUtf8(p.readAllStandardError()));
        // Without the "bench:" line there is no time to report, so a missing match counts as a
        // failure too, and the return leaves both counters unset.
        if (!finished || p.exitCode() != 0 || !m.hasMatch()) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        // User plus system time: utime=0.40s stime=0.02s rtime=0.21s adds 0.42 s here and reports
        // 0.21 s as the iteration's time. The sum can exceed the wall time when ffmpeg uses
        // several threads.
        cpu += m.captured(1).toDouble() + m.captured(2).toDouble();
        state.SetIterationTime(m.captured(3).toDouble());
    }
    realTime(state);
    // Averaged over the iterations, so the figure is milliseconds of CPU for one transcoding of
    // the minute.
    state.counters["cli_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void EncodeM4a(benchmark::State& state) {
    const Samples& speech = Fixture::shared().speech;
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioRecorder::m4a(speech));
    realTime(state);
}

void EncodeM4aFfmpegCli(benchmark::State& state) {
    const Fixture& f = Fixture::shared();
    timeFfmpeg(state, {QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                       QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                       QStringLiteral("-i"), f.raw, QStringLiteral("-c:a"), QStringLiteral("aac"),
                       QStringLiteral("-aac_coder"), QStringLiteral("fast"), QStringLiteral("-b:a"),
                       QStringLiteral("32k"), f.dir.filePath(QStringLiteral("cli.m4a"))});
}

// The default coder, for comparison: the command line's -aac_coder fast is the coder the program uses.
void EncodeM4aFfmpegCliTwoLoop(benchmark::State& state) {
    const Fixture& f = Fixture::shared();
    timeFfmpeg(state, {QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                       QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                       QStringLiteral("-i"), f.raw, QStringLiteral("-c:a"), QStringLiteral("aac"),
                       QStringLiteral("-aac_coder"), QStringLiteral("twoloop"), QStringLiteral("-b:a"),
                       QStringLiteral("32k"), f.dir.filePath(QStringLiteral("cli-twoloop.m4a"))});
}

double processCpuSeconds() {
    timespec t{};
    // This clock sums the CPU time of all the process's threads, finished ones included, so a
    // difference of two readings can be larger than the wall time between them.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// From the end of a 60 s take to its upload request having arrived whole at the provider: the
// take's preparation, its AAC encoding and the request itself.
void ReleaseToRequest60s(benchmark::State& state) {
    const Samples& speech = Fixture::shared().speech;
    testing::FakeHttpServer provider;
    // Guards arrived, which the server's handler writes and the benchmark loop reads.
    std::mutex lock;
    std::chrono::steady_clock::time_point arrived;
    provider.setHandler([&](const testing::FakeHttpServer::Request&) {
        {
            std::lock_guard guard(lock);
            arrived = std::chrono::steady_clock::now();
        }
        return testing::FakeHttpServer::Response::json(
            QJsonObject{{QStringLiteral("text"), QStringLiteral("ok")}});
    });
    ProviderEndpoint endpoint;
    endpoint.baseURL = provider.url();
    endpoint.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    qint64 bytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto released = std::chrono::steady_clock::now();
        // Trimming is inside the timed span. The call has to return only after the request was
        // answered, since arrived is read right after it.
        Transcriber::transcribe(AudioRecorder::trimSilence(speech).samples, endpoint, {});
        // Covers the work up to the return of transcribe, the in-process server's share included,
        // while the iteration time below stops at the request's arrival.
        cpu += processCpuSeconds() - cpuBefore;
        std::lock_guard guard(lock);
        state.SetIterationTime(std::chrono::duration<double>(arrived - released).count());
    }
    // Every thread's time, the encoders' included: what the work costs on a machine that is busy.
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    const auto requests = provider.requests();
    // Each iteration sends the same take, so the last body stands for all; with no request
    // recorded the size stays 0.
    if (!requests.isEmpty()) bytes = requests.last().body.size();
    state.counters["upload_kb"] = double(bytes) / 1024;
}

void DecodeM4a(benchmark::State& state) {
    const QString path = Fixture::shared().m4a;
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioRecorder::load(path));
    realTime(state);
}

void DecodeM4aFfmpegCli(benchmark::State& state) {
    // Asks for 16 kHz mono floats, the form of the fixture's samples. The explicit f32le is needed
    // because /dev/null has no extension to tell the format by, and it keeps disk writes out of
    // the time.
    timeFfmpeg(state, {QStringLiteral("-i"), Fixture::shared().m4a, QStringLiteral("-ar"),
                       QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                       QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("/dev/null")});
}

void DecodeMp3(benchmark::State& state) {
    const QString path = Fixture::shared().mp3;
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioRecorder::load(path));
    realTime(state);
}

void DecodeMp3FfmpegCli(benchmark::State& state) {
    // The source is 44.1 kHz stereo, so this run also pays for resampling and for mixing two
    // channels into one.
    timeFfmpeg(state, {QStringLiteral("-i"), Fixture::shared().mp3, QStringLiteral("-ar"),
                       QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                       QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("/dev/null")});
}

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void OpenAudioLibraries(benchmark::State& state) {
    // With no idle time allowed, the libraries can close between iterations; the former setting is
    // kept and put back after the loop, for the benchmarks that follow.
    const auto keep = FFmpeg::setKeepOpenFor(std::chrono::milliseconds(0));
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Closing does not have to be finished when the lease ends, so this waits, untimed, until
        // the next lease really has to open the libraries and the memory reading starts without
        // them.
        while (FFmpeg::isOpen())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double before = residentMB();
        state.ResumeTiming();
        // The lease lives to the end of the loop body, so the memory is read while the libraries
        // are open; its release falls after ResumeTiming and is timed with the opening.
        const FFmpeg::Lease lease;
        state.PauseTiming();
        held += residentMB() - before;
        state.ResumeTiming();
    }
    FFmpeg::setKeepOpenFor(keep);
    state.counters["held_MB"] = benchmark::Counter(held, benchmark::Counter::kAvgIterations);
}

// The count is fixed because the paused waits do not add to the measured time, and an automatic
// count based on that time could make the run far longer.
BENCHMARK(OpenAudioLibraries)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(EncodeM4a)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time is required wherever SetIterationTime is used; otherwise the result would include
// starting the process and waiting for it.
BENCHMARK(EncodeM4aFfmpegCli)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(EncodeM4aFfmpegCliTwoLoop)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ReleaseToRequest60s)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(DecodeM4a)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeM4aFfmpegCli)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeMp3FfmpegCli)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Checked before the fixture is built, so a mistyped option ends the program without running
    // the speech tools.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Built even when a filter picks a single benchmark, so espeak-ng, sox and ffmpeg are needed
    // for any run; doing it here keeps the preparation out of the first benchmark's time.
    talvoren::Fixture::shared();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
