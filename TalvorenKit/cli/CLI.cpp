#include "cli/CLI.h"

#include "cli/Commands.h"
#include "knowledge/MCPHTTP.h"
#include "knowledge/MCPServer.h"
#include "settings/AppSettings.h"
#include "settings/Provider.h"
#include "settings/SharedTypes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocale>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace talvoren::CLI {

namespace {

QStringList& storedArguments() {
    static QStringList args;
    return args;
}

const QString mcpFlag = QStringLiteral("--mcp");
const QString mcpHTTPFlag = QStringLiteral("--mcp-http");
const QString demoFlag = QStringLiteral("--demo-pill");

bool readsAsNumber(const QString& text) {
    return number(text).has_value();
}

// One row of the dispatch order: the test that selects the command and what runs then.
// A row without a handler belongs to a command this build does not carry yet.
struct Entry {
    QString flag;
    std::function<bool(const Run&)> test;
    std::function<void(Run&, const QString&)> handler;
};

std::function<bool(const Run&)> hasValue(const QString& flag) {
    return [flag](const Run& run) { return run.value(flag).has_value(); };
}
std::function<bool(const Run&)> present(const QString& flag) {
    return [flag](const Run& run) { return run.has(flag); };
}

const QList<Entry>& dispatchOrder() {
    auto s = [](const char* text) { return QString::fromLatin1(text); };
    static const QList<Entry> entries{
        {s("--stream-test"), hasValue(s("--stream-test")), streamTestCommand},
        {s("--indic-download"), present(s("--indic-download")), indicDownloadCommand},
        {s("--indic"), hasValue(s("--indic")), indicCommand},
        {s("--benchmark"), hasValue(s("--benchmark")), benchmarkCommand},
        {s("--check-update"), present(s("--check-update")), checkUpdateCommand},
        {s("--render-onboarding-steps"), hasValue(s("--render-onboarding-steps")),
         renderOnboardingStepsCommand},
        {s("--render-onboarding"), hasValue(s("--render-onboarding")), renderOnboardingCommand},
        {s("--render-pill"), hasValue(s("--render-pill")), renderPillCommand},
        {s("--ask"), hasValue(s("--ask")), askCommand},
        {s("--meeting-live"),
         [](const Run& run) {
             const auto seconds = run.value(QStringLiteral("--meeting-live"));
             return seconds && readsAsNumber(*seconds);
         },
         meetingLiveCommand},
        {s("--meeting"),
         [](const Run& run) {
             return run.has(QStringLiteral("--meeting")) && run.value(QStringLiteral("--you")) &&
                    run.value(QStringLiteral("--them"));
         },
         meetingCommand},
        {s("--preview"), hasValue(s("--preview")), previewCommand},
        {s("--file"), hasValue(s("--file")), fileCommand},
        {s("--models"), present(s("--models")), modelsCommand},
        {s("--diarize"),
         [](const Run& run) {
             return run.value(QStringLiteral("--diarize")) && run.value(QStringLiteral("--starts"));
         },
         diarizeCommand},
        {s("--whisper-local"), hasValue(s("--whisper-local")), whisperLocalCommand},
        {s("--mic-info"), present(s("--mic-info")), micInfoCommand},
        {s("--render-styles"), hasValue(s("--render-styles")), renderStylesCommand},
        {s("--sync-test"), present(s("--sync-test")), syncTestCommand},
        {s("--mic-switch-test"), present(s("--mic-switch-test")), micSwitchTestCommand},
        {s("--mic-test"), present(s("--mic-test")), micTestCommand},
        {s("--polish-batch"), hasValue(s("--polish-batch")), polishBatchCommand},
        {s("--voice-sense"), hasValue(s("--voice-sense")), voiceSenseCommand},
        {s("--render-appearance"), hasValue(s("--render-appearance")), renderAppearanceCommand},
        {s("--screen-text"), hasValue(s("--screen-text")), screenTextCommand},
        {s("--teach-voices"), hasValue(s("--teach-voices")), teachVoicesCommand},
        {s("--rewrite"), hasValue(s("--rewrite")), rewriteCommand},
        {s("--calendar-test"), present(s("--calendar-test")), calendarTestCommand},
        {s("--render-brief"), hasValue(s("--render-brief")), renderBriefCommand},
        {s("--render-home"), hasValue(s("--render-home")), renderHomeCommand},
        {s("--render-stats"), hasValue(s("--render-stats")), renderStatsCommand},
        {s("--seed-demo"), present(s("--seed-demo")), seedDemoCommand},
        {s("--remove-demo"), present(s("--remove-demo")), removeDemoCommand},
        {s("--commitments"), present(s("--commitments")), commitmentsCommand},
        {s("--research"), hasValue(s("--research")), researchCommand},
        {s("--next-step"), hasValue(s("--next-step")), nextStepCommand},
        {s("--render-ui"), hasValue(s("--render-ui")), renderUICommand},
        {s("--commitments-eval"), hasValue(s("--commitments-eval")), commitmentsEvalCommand},
        {s("--ask-meetings"), hasValue(s("--ask-meetings")), askMeetingsCommand},
        {s("--grammar-eval"), hasValue(s("--grammar-eval")), grammarEvalCommand},
        {s("--command"), hasValue(s("--command")), instructionCommand},
        {s("--transcribe"), hasValue(s("--transcribe")), transcribeCommand},
    };
    return entries;
}

void dispatch(Run& run) {
    for (const Entry& entry : dispatchOrder()) {
        if (!entry.test(run)) continue;
        if (!entry.handler)
            throw std::runtime_error(
                QStringLiteral("%1 is not available in this build").arg(entry.flag).toStdString());
        // The value test passed, so the value is there; presence commands read their own options.
        entry.handler(run, run.value(entry.flag).value_or(QString()));
        return;
    }
}

} // namespace

void setArguments(const QStringList& arguments) {
    storedArguments() = arguments;
}
const QStringList& arguments() {
    return storedArguments();
}

const QStringList& commandFlags() {
    static const QStringList flags{
        QStringLiteral("--transcribe"),
        QStringLiteral("--command"),
        QStringLiteral("--models"),
        QStringLiteral("--file"),
        QStringLiteral("--preview"),
        QStringLiteral("--ask"),
        QStringLiteral("--meeting"),
        QStringLiteral("--render-pill"),
        QStringLiteral("--stream-test"),
        QStringLiteral("--render-onboarding"),
        QStringLiteral("--render-onboarding-steps"),
        QStringLiteral("--benchmark"),
        QStringLiteral("--check-update"),
        QStringLiteral("--grammar-eval"),
        QStringLiteral("--ask-meetings"),
        QStringLiteral("--render-stats"),
        QStringLiteral("--mic-test"),
        QStringLiteral("--polish-batch"),
        QStringLiteral("--voice-sense"),
        QStringLiteral("--render-appearance"),
        QStringLiteral("--render-styles"),
        QStringLiteral("--diarize"),
        QStringLiteral("--mic-info"),
        QStringLiteral("--whisper-local"),
        QStringLiteral("--seed-demo"),
        QStringLiteral("--remove-demo"),
        QStringLiteral("--commitments"),
        QStringLiteral("--next-step"),
        QStringLiteral("--research"),
        QStringLiteral("--commitments-eval"),
        QStringLiteral("--render-ui"),
        QStringLiteral("--sync-test"),
        QStringLiteral("--mic-switch-test"),
        QStringLiteral("--meeting-live"),
        QStringLiteral("--render-home"),
        QStringLiteral("--render-brief"),
        QStringLiteral("--calendar-test"),
        QStringLiteral("--rewrite"),
        QStringLiteral("--teach-voices"),
        QStringLiteral("--screen-text"),
        QStringLiteral("--indic"),
        QStringLiteral("--indic-download"),
    };
    return flags;
}

bool drawsViews(const QStringList& args) {
    return std::any_of(args.begin(), args.end(), [](const QString& arg) {
        return arg.startsWith(QLatin1String("--render-")) && commandFlags().contains(arg);
    });
}

LaunchMode launchMode(const QStringList& args) {
    if (args.contains(mcpFlag)) return LaunchMode::mcp;
    if (args.contains(mcpHTTPFlag)) return LaunchMode::mcpHTTP;
    for (const QString& flag : commandFlags())
        if (args.contains(flag)) return LaunchMode::command;
    if (args.contains(demoFlag)) return LaunchMode::demo;
    return LaunchMode::app;
}

bool isMCPRequested() {
    return arguments().contains(mcpFlag);
}
bool isMCPHTTPRequested() {
    return arguments().contains(mcpHTTPFlag);
}
bool isRequested() {
    const QStringList& args = arguments();
    return std::any_of(commandFlags().begin(), commandFlags().end(),
                       [&](const QString& flag) { return args.contains(flag); });
}
bool isDemoRequested() {
    return arguments().contains(demoFlag);
}

std::optional<QString> value(const QStringList& args, const QString& flag) {
    const qsizetype at = args.indexOf(flag);
    if (at < 0 || at + 1 >= args.size()) return std::nullopt;
    return args.at(at + 1);
}
std::optional<QString> value(const QString& flag) {
    return value(arguments(), flag);
}

std::optional<double> number(const QString& text) {
    // The POSIX rules whatever the user's locale: a point for the decimals, hexadecimal,
    // infinity and not-a-number forms too; nothing before or after the number, not even a blank.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, posix);
    if (end != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

std::optional<double> finiteNumber(const QString& text) {
    const std::optional<double> value = number(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

double secondsToWait(const QString& text, const char* refusal) {
    const std::optional<double> value = finiteNumber(text);
    if (!value || *value < 0) throw std::runtime_error(refusal);
    return *value;
}

std::optional<std::vector<double>> secondsList(const QString& list) {
    std::vector<double> out;
    for (const QString& piece : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = QLocale::c().toDouble(piece, &ok);
        if (!ok || piece != piece.trimmed()) continue;
        if (!std::isfinite(value)) return std::nullopt;
        out.push_back(value);
    }
    return out;
}

QString ms(Clock::time_point start, Clock::time_point now) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    return QString::number(elapsed) + QStringLiteral(" ms");
}

namespace {

// The signal an interrupt asked for, until the main thread has acted on it.
std::atomic<int> pendingSignal{0};
// Set once the main thread has begun ending the run for an interrupt: from then on it restores
// the settings and re-raises the signal itself, however long the writing takes.
std::atomic<bool> interruptTaken{false};

// A command that computes on the main thread never returns to the event loop that would see the
// interrupt, so its own output is where it stops: only on the main thread, where unwinding to the
// command's end restores the settings; a worker may be inside a library callback.
void stopIfInterrupted() {
    const int number = pendingSignal.load();
    if (number == 0) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        interruptTaken.store(true);
        throw Interrupted(number);
    }
}

// C0, DEL and C1: a terminal takes them as commands (ESC and CSI start escape sequences).
bool isControl(char16_t u) {
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

} // namespace

void spinRunLoop(double seconds) {
    stopIfInterrupted();
    QDeadlineTimer deadline(qint64(seconds * 1000));
    QEventLoop loop;
    QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
    loop.exec();
}

QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isControl(u) && u != u'\n' && u != u'\t')
            out += QStringLiteral("\\u{%1}").arg(int(u), 0, 16);
        else
            out += c;
    }
    return out;
}

namespace {

void writeLine(std::FILE* stream, const QString& text) {
    {
        // Status lines come from worker threads; one line must never cut into another.
        static std::mutex lock;
        std::lock_guard guard(lock);
        // A service's text reaches the terminal too: none of its control sequences do.
        const QByteArray bytes = printable(text).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        std::fputc('\n', stream);
        std::fflush(stream);
    }
    stopIfInterrupted();
}

} // namespace

void print(const QString& text) {
    writeLine(stdout, text);
}

void printError(const QString& text) {
    writeLine(stderr, text);
}

QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\'':
            out += QStringLiteral("\\'");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\0':
            out += QStringLiteral("\\0");
            break;
        default:
            if (isControl(u))
                out += QStringLiteral("\\u{%1}").arg(int(u), 0, 16);
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString listLiteral(const QStringList& items) {
    QStringList quotedItems;
    for (const QString& item : items)
        quotedItems << quoted(item);
    return QLatin1Char('[') + quotedItems.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void awaitBlocking(const std::function<void()>& work) {
    // A thread of its own rather than the shared pool: commands start work that waits on other
    // work, and a small pool could fill up with waiters.
    QEventLoop loop;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done) loop.exec();
    worker.join();
    if (error) std::rethrow_exception(error);
}

Environment Environment::process() {
    return {[](const char* name) -> std::optional<QString> {
                if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
                return qEnvironmentVariable(name);
            },
            [](const QString& text) { CLI::print(text); },
            [](double seconds) {
                static const double pace = [] {
                    bool ok = false;
                    const double value = qEnvironmentVariable("TALVOREN_REPLAY_PACE").toDouble(&ok);
                    return ok && value >= 0 && std::isfinite(value) ? value : 1.0;
                }();
                spinRunLoop(seconds * pace);
            }};
}

FocusContext focusContext(const QStringList& args) {
    FocusContext context;
    if (const auto app = value(args, QStringLiteral("--app"))) {
        context.bundleID = *app;
        const qsizetype dot = app->lastIndexOf(QLatin1Char('.'));
        context.appName = dot < 0 ? *app : app->mid(dot + 1);
    }
    context.textBefore = value(args, QStringLiteral("--before"));
    return context;
}

struct Overrides::Saved {
    QString outputLanguage;
    RegionalFormat regionalFormat{};
    QString language;
    Provider provider{};
    // The chat models of the provider the run used, as loaded before the run overrode them.
    QString cleanupModel;
    QString smartModel;
    bool cleanupOverridden = false;
    bool smartOverridden = false;
    // Whether --provider switched to another provider for the run.
    bool switched = false;
};

Overrides::Overrides(AppSettings& settings, const QStringList& arguments, Environment environment)
    : m_settings(settings), m_arguments(arguments), m_environment(std::move(environment)) {}

Overrides::~Overrides() {
    restore();
}

void Overrides::apply() {
    // The run's values are its own: they never reach the user's file.
    m_settings.forThisRun([this] { applyForThisRun(); });
}

void Overrides::applyForThisRun() {
    auto saved = std::make_unique<Saved>();
    AppSettings& s = m_settings;
    saved->outputLanguage = s.outputLanguage();
    saved->regionalFormat = s.regionalFormat();
    saved->language = s.language();
    if (const auto lang = value(m_arguments, QStringLiteral("--lang"))) s.setLanguage(*lang);

    saved->provider = s.provider();
    const auto providerName = value(m_arguments, QStringLiteral("--provider"));
    const auto provider = providerName ? fromRaw<Provider>(*providerName) : std::nullopt;
    if (provider) {
        // An empty TALVOREN_API_KEY still wins: it is set, so NEBIUS_API_KEY is not asked.
        QString key = m_environment.variable("TALVOREN_API_KEY")
                          .value_or(m_environment.variable("NEBIUS_API_KEY").value_or(QString()))
                          .trimmed();
        s.setProvider(*provider);
        saved->switched = true;
        if (!key.isEmpty()) s.useApiKeyForSession(key);
    }

    // Model overrides go to the provider the run uses, never to the one it switched away from.
    saved->cleanupModel = s.cleanupModel();
    saved->smartModel = s.smartModel();
    if (const auto cleanupModel = value(m_arguments, QStringLiteral("--cleanup-model"))) {
        s.setCleanupModel(*cleanupModel);
        saved->cleanupOverridden = true;
    }
    if (const auto smartModel = value(m_arguments, QStringLiteral("--smart-model"))) {
        s.setSmartModel(*smartModel);
        saved->smartOverridden = true;
    }
    if (provider)
        m_environment.print(
            QStringLiteral("provider: %1 \u00b7 fast %2 \u00b7 smart %3 \u00b7 key %4")
                .arg(label(*provider), s.cleanupModel(), s.smartModel(),
                     s.apiKey().isEmpty() ? QStringLiteral("missing") : QStringLiteral("set")));

    if (const auto writeIn = value(m_arguments, QStringLiteral("--write-in"))) s.setOutputLanguage(*writeIn);
    if (const auto region = value(m_arguments, QStringLiteral("--region")))
        if (const auto format = fromRaw<RegionalFormat>(*region)) s.setRegionalFormat(*format);
    m_saved = std::move(saved);
}

void Overrides::restore() {
    if (!m_saved) return;
    const std::unique_ptr<Saved> saved = std::move(m_saved);
    AppSettings& s = m_settings;
    // Back in this process only: the file never had the run's values, and what the user changed
    // in it meanwhile stays.
    s.forThisRun([&] {
        // Only what the run overrode goes back: a replacement for a retired model of the user's
        // that the run found (written by the model resolver) is the user's new model and stays.
        if (saved->cleanupOverridden) s.setCleanupModel(saved->cleanupModel);
        if (saved->smartOverridden) s.setSmartModel(saved->smartModel);
        // Switching reloads the key from the secret store, which this run never wrote.
        if (saved->switched) s.setProvider(saved->provider);
        s.setOutputLanguage(saved->outputLanguage);
        s.setRegionalFormat(saved->regionalFormat);
        s.setLanguage(saved->language);
    });
}

namespace {

// The overrides of the command running now; an interrupt puts them back (in this process) before
// the process ends.
Overrides* activeOverrides = nullptr;
// What the running command changed outside the program, newest last.
QList<std::function<void()>*> activeUndos;
int signalPipe[2] = {-1, -1};
int fallbackPipe[2] = {-1, -1};
// How long the main thread gets to take an interrupt before the signal ends the run anyway;
// TALVOREN_INTERRUPT_GRACE_MS shortens it for tests.
std::chrono::milliseconds restoreGrace() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TALVOREN_INTERRUPT_GRACE_MS", &ok);
    return std::chrono::milliseconds(ok && ms >= 0 ? ms : 2000);
}

void onTerminatingSignal(int number) {
    const int saved = errno;
    pendingSignal.store(number);
    const char byte = static_cast<char>(number);
    (void)!::write(signalPipe[1], &byte, 1);
    (void)!::write(fallbackPipe[1], &byte, 1);
    // A second interrupt ends the process at once, even while the main thread is busy.
    ::signal(number, SIG_DFL);
    errno = saved;
}

[[noreturn]] void endByInterrupt(int number) {
    interruptTaken.store(true);
    for (auto it = activeUndos.crbegin(); it != activeUndos.crend(); ++it)
        (**it)();
    if (activeOverrides) activeOverrides->restore();
    std::fflush(stdout);
    ::signal(number, SIG_DFL);
    ::raise(number);
    std::_Exit(128 + number);
}

// Ctrl-C and SIGTERM end a run as they would without this, but only after the settings the run
// overrode are back: the handler just wakes the main thread, which restores and then re-raises.
// A main thread that does not take the interrupt in time (waiting on another process) does not
// keep the run alive: the first signal still ends it. One that took it is left to finish.
void restoreOnInterrupt() {
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (::pipe2(fallbackPipe, O_CLOEXEC) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1) return;
        endByInterrupt(byte);
    });
    std::thread([grace = restoreGrace()] {
        char byte = 0;
        ssize_t got = 0;
        while ((got = ::read(fallbackPipe[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1) return;
        std::this_thread::sleep_for(grace);
        // A main thread already restoring must not be cut off half-way: the last settings would
        // keep the run's values.
        if (interruptTaken.load()) return;
        std::fflush(stdout);
        ::signal(byte, SIG_DFL);
        ::kill(::getpid(), byte);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM})
        ::sigaction(number, &action, nullptr);
}

} // namespace

UndoOnInterrupt::UndoOnInterrupt(std::function<void()> undo) : m_undo(std::move(undo)) {
    activeUndos.append(&m_undo);
}

UndoOnInterrupt::~UndoOnInterrupt() {
    activeUndos.removeOne(&m_undo);
    // A command unwinding from an interrupt skips its own clean-up: undo here instead.
    if (pendingSignal.load() != 0) m_undo();
}

void execute(AppSettings& settings, const QStringList& arguments, const Environment& environment) {
    Overrides overrides(settings, arguments, environment);
    overrides.apply();
    activeOverrides = &overrides;
    Run run{arguments, settings, focusContext(arguments), environment};
    try {
        dispatch(run);
    } catch (...) {
        activeOverrides = nullptr;
        overrides.restore();
        throw;
    }
    activeOverrides = nullptr;
    overrides.restore();
}

int run() {
    const QStringList& args = arguments();
    // Evaluation runs must not leave their changes in the user's preferences; the switch has to
    // be set before the settings object first loads.
    if (args.contains(QStringLiteral("--grammar-eval")) || args.contains(QStringLiteral("--benchmark")))
        AppSettings::testRun = true;
    restoreOnInterrupt();
    try {
        execute(AppSettings::shared(), args, Environment::process());
    } catch (const Interrupted& interrupt) {
        endByInterrupt(interrupt.signal);
    } catch (const ReportedFailure&) {
        return 1;
    } catch (const std::exception& error) {
        printError(QStringLiteral("error: ") + describe(error));
        return 1;
    }
    return 0;
}

int runMCP() {
    MCPServer server(MCPServer::appSources());
    return server.run();
}

int runMCPHTTP() {
    return MCPHTTP::runWithArguments(arguments());
}

} // namespace talvoren::CLI
