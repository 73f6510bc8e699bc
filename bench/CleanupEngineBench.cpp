#include "DictationSample.h"

#include "cleanup/Chat.h"
#include "cleanup/CleanupEngine.h"
#include "cleanup/CleanupPrompt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <thread>

namespace talvoren {
namespace {

// A take as a formal e-mail with grammar, lists and Indian formats on: every pass has work to do.
CleanupInput longTake() {
    CleanupInput input;
    input.raw = bench::longDictation();
    input.tone = Tone::formal;
    input.fixGrammar = true;
    input.smartLists = true;
    input.emailMode = true;
    input.regional = RegionalFormat::india;
    input.vocabulary = {QStringLiteral("Kubernetes"), QStringLiteral("Priya"), QStringLiteral("Meera")};
    input.context.appName = QStringLiteral("Mail");
    input.context.bundleID = QStringLiteral("com.apple.mail");
    return input;
}

void BM_RulesOverLongDictation(benchmark::State& state) {
    const CleanupInput input = longTake();
    for (auto _ : state)
        benchmark::DoNotOptimize(Cleanup::run(input, CleanupMode::rules, ProviderEndpoint{}, false));
    state.counters["words"] = static_cast<double>(input.raw.split(u' ', Qt::SkipEmptyParts).size());
}
BENCHMARK(BM_RulesOverLongDictation)->Unit(benchmark::kMillisecond);

// A chat-completions server on 127.0.0.1 that answers every request at once with the same text.
class InstantModel {
public:
    explicit InstantModel(const QString& answer) {
        const QJsonObject reply{
            {"choices",
             QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", answer}}}}}}};
        m_body = QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
        m_server.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_body, "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Listening starts on the thread; requests before that would be refused.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~InstantModel() {
        m_server.stop();
        m_thread.join();
    }
    ProviderEndpoint endpoint() const {
        return {
            QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port), "sk", "", "clean-model", "", "", "custom"};
    }

private:
    httplib::Server m_server;
    std::string m_body;
    int m_port = 0;
    std::thread m_thread;
};

struct ModelTake {
    CleanupInput input;
    QString answer;
};

// Arg 0: a short take; arg 1: the long dictation, answered with itself.
ModelTake modelTake(int size) {
    if (size == 0) {
        CleanupInput input;
        input.raw = QStringLiteral("um so I was thinking we could meet on tuesday no wait wednesday and uh "
                                   "can you send me the deck");
        input.tone = Tone::casual;
        return {input,
                QStringLiteral("So I was thinking we could meet on Wednesday. Can you send me the deck?")};
    }
    CleanupInput input = longTake();
    return {input, input.raw};
}

// The whole model route of one take: preparation, prompt, the call, the guards and the finishing chain.
void BM_ModelRoute(benchmark::State& state) {
    const ModelTake take = modelTake(int(state.range(0)));
    InstantModel model(take.answer);
    const ProviderEndpoint endpoint = model.endpoint();
    if (Cleanup::run(take.input, CleanupMode::api, endpoint, true).engine != QLatin1String("api")) {
        state.SkipWithError("the model's answer was not accepted");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Cleanup::run(take.input, CleanupMode::api, endpoint, true));
}
BENCHMARK(BM_ModelRoute)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The bare call with the same prompt: what the route costs beyond it is the engine's own work.
void BM_ModelCallOnly(benchmark::State& state) {
    const ModelTake take = modelTake(int(state.range(0)));
    InstantModel model(take.answer);
    const ProviderEndpoint endpoint = model.endpoint();
    const Cleanup::Prompt prompt = Cleanup::buildPrompt(take.input);
    for (auto _ : state)
        benchmark::DoNotOptimize(Cleanup::chat(prompt.instructions, prompt.message, endpoint, 0.1));
}
BENCHMARK(BM_ModelCallOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace talvoren

BENCHMARK_MAIN();
