// A long answer streamed into the Meetings chat, against the same stream on the command line
// (`talvoren --ask-meetings … --stream`), from a provider on 127.0.0.1 that sends one letter an
// event. The chat runs on the display it is given (Xvfb inside scripts/with-services) and is timed
// from the question to its answer shown whole: cpu_s is what the process spent (the stream's
// reading included), main_cpu_s what the main thread did, frames how often the answer was drawn.
// The command line's cpu_s is the whole run of the real binary. Target: the chat within twice the
// command line's CPU for the same stream.
#include "WidgetBenchMain.h"

#include "home/DemoMeetings.h"
#include "meetings-window/AskMeetingsView.h"
#include "meetings-window/MeetingsWindowKit.h"
#include "meetings/MeetingStore.h"
#include "support/FakeHttpServer.h"
#include "support/PrivateHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

#include <sys/resource.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the children this process has reaped spent: the command line's run once it is over.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One letter an event, `events` of them, as a model streams a long answer: words of six letters,
// in paragraphs of `paragraph` letters (none: one paragraph).
QByteArray stream(int events, int paragraph) {
    QByteArray body;
    body.reserve(qsizetype(events) * 80);
    for (int i = 0; i < events; ++i) {
        const QString letter = paragraph > 0 && i % paragraph == paragraph - 1 ? QStringLiteral("\n")
                               : i % 7 == 6                                    ? QStringLiteral(" ")
                                            : QString(QChar(u'a' + i % 26));
        body +=
            "data: " +
            QJsonDocument(QJsonObject{{"choices",
                                       QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", letter}}}}}}})
                .toJson(QJsonDocument::Compact) +
            "\n\n";
    }
    return body + "data: [DONE]\n\n";
}

std::string paragraphs(int64_t letters) {
    return letters > 0 ? "paragraphs of " + std::to_string(letters) + " letters" : "one paragraph";
}

struct Provider {
    FakeHttpServer server;
    Provider(int events, int paragraph) {
        server.reply("POST", "/v1/chat/completions",
                     FakeHttpServer::Response::text(stream(events, paragraph), 200, "text/event-stream"));
    }
    MeetingSettings settings() const {
        MeetingSettings s;
        s.provider = talvoren::Provider::custom;
        s.canUseCloud = true;
        s.endpoint = {server.url("/v1"), "sk-bench", "whisper-1", "fast-model", "smart-model", "", "custom"};
        return s;
    }
};

void BM_ChatWindow(benchmark::State& state) {
    const int events = int(state.range(0));
    Provider provider(events, int(state.range(1)));
    QTemporaryDir dir;
    MeetingStore store(dir.filePath("Meetings"));
    store.save(DemoMeetings::all(QDateTime::currentDateTime()).first());
    MeetingsWindowContext context(store);
    context.settings = [&] { return provider.settings(); };
    int frames = 0;
    for (auto _ : state) {
        AskMeetingsView view(context, nullptr);
        view.resize(760, 600);
        view.show();
        QCoreApplication::processEvents();
        struct Counter : QObject {
            int* frames;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) ++*frames;
                return false;
            }
        } counter;
        counter.frames = &frames;
        frames = 0;
        view.installEventFilter(&counter);
        for (QWidget* child : view.findChildren<QWidget*>())
            child->installEventFilter(&counter);
        const double cpu = processCpuSeconds(), mainCpu = threadCpuSeconds();
        view.field()->setText(QStringLiteral("What did we decide this week?"));
        view.send();
        while (view.isAsking())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        state.counters["cpu_s"] = processCpuSeconds() - cpu;
        state.counters["main_cpu_s"] = threadCpuSeconds() - mainCpu;
        state.counters["frames"] = frames;
        if (view.turns().value(0).answer.size() < events / 2)
            state.SkipWithError("the answer did not arrive whole");
    }
    state.SetLabel(std::to_string(events) + " events in the chat, " + paragraphs(state.range(1)));
}
BENCHMARK(BM_ChatWindow)
    ->Args({25'000, 400})
    ->Args({250'000, 400})
    ->Args({250'000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_ChatCommandLine(benchmark::State& state) {
    const int events = int(state.range(0));
    Provider provider(events, int(state.range(1)));
    QTemporaryDir home;
    {
        MeetingStore store(home.filePath(".local/share/Talvoren/Meetings"));
        store.save(DemoMeetings::all(QDateTime::currentDateTime()).first());
        QSettings conf(home.filePath(".config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        conf.setValue("onboarded", true);
        conf.setValue("provider", "custom");
        conf.setValue("baseURL.custom", provider.server.url("/v1"));
        conf.setValue("cleanupModel.custom", "fast-model");
        conf.setValue("smartModel.custom", "smart-model");
    }
    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(testing::environmentInHome(home.path()));
        app.setStandardOutputFile(QProcess::nullDevice());
        app.start(QStringLiteral(TALVOREN_BINARY_PATH),
                  {"--ask-meetings", "What did we decide this week?", "--stream", "--provider", "custom"});
        const double before = childrenCpuSeconds();
        if (!app.waitForStarted()) return state.SkipWithError("talvoren did not start");
        app.waitForFinished(-1);
        if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0)
            return state.SkipWithError("the command failed");
        state.counters["cpu_s"] = childrenCpuSeconds() - before;
    }
    state.SetLabel(std::to_string(events) + " events on the command line, " + paragraphs(state.range(1)));
}
BENCHMARK(BM_ChatCommandLine)
    ->Args({25'000, 400})
    ->Args({250'000, 400})
    ->Args({250'000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    return talvoren::runWidgetBenchmarks(argc, argv);
}
