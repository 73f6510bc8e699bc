#pragma once

#include "settings/FocusContext.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoren {

class AppSettings;
class SecretStore;

// The executable's command-line side: the launch checks, the developer commands behind one
// dispatcher, and the small helpers the commands share. Main thread only.
namespace CLI {

using Clock = std::chrono::steady_clock;

// The process arguments, element 0 (the executable) included. Set once by main() before any check.
void setArguments(const QStringList& arguments);
const QStringList& arguments();

enum class LaunchMode { mcp, mcpHTTP, command, demo, app };
// The first launch mode the arguments ask for, in the order main() tests them.
LaunchMode launchMode(const QStringList& arguments);

// The full edition types into other apps; the store edition only fills the clipboard, has no
// recording indicator and takes no developer launch options.
enum class Program { direct, store };

// What `talvoren --help` prints: the launch modes, the app's own options and the developer
// commands; for the store edition only what it does.
QString usage(Program edition = Program::direct);
// The first argument of an app launch that is an option neither the app nor the toolkit knows;
// none when every one is known. Links and file URLs handed over by the desktop are no options.
std::optional<QString> unknownAppOption(const QStringList& arguments, Program edition = Program::direct);

bool isMCPRequested();
bool isMCPHTTPRequested();
bool isRequested();
bool isDemoRequested();

// The developer command flags; only whether one is present counts here, not their order.
const QStringList& commandFlags();
// Whether the command run draws views (the render commands): it needs the widget application
// object, and draws offscreen unless QT_QPA_PLATFORM names a platform.
bool drawsViews(const QStringList& arguments);

// The launchers. Each returns the process's exit status, which main() hands back at once.
int run();
int runMCP();
int runMCPHTTP();
int runDemo();

// The argument after the first occurrence of `flag`; none when it is missing or the last one.
std::optional<QString> value(const QStringList& arguments, const QString& flag);
std::optional<QString> value(const QString& flag);

// A whole text read as a number by the POSIX rules; none for an empty text, a leading blank or
// anything after the number.
std::optional<double> number(const QString& text);
// A number() that commands can count with: none also for the infinities and not-a-number.
std::optional<double> finiteNumber(const QString& text);
// Seconds a command waits out: a finite number, 0 or more. Throws std::runtime_error with
// `refusal` for anything else.
double secondsToWait(const QString& text, const char* refusal);
// Seconds separated by ","; empty pieces and pieces that are not numbers are left out. None when a
// piece reads as a number that is not finite: such a list cannot be counted with.
std::optional<std::vector<double>> secondsList(const QString& list);

// Whole milliseconds since `start`, truncated, followed by " ms".
QString ms(Clock::time_point start, Clock::time_point now = Clock::now());

// Serves the main event loop for `seconds`, for commands that wait on timers or callbacks.
void spinRunLoop(double seconds);

// While it lives, Ctrl-C or SIGTERM runs `undo` before the process ends, so that what a command
// changed outside the program (the speakers it muted) is put back. Main thread.
class UndoOnInterrupt {
public:
    explicit UndoOnInterrupt(std::function<void()> undo);
    ~UndoOnInterrupt();
    UndoOnInterrupt(const UndoOnInterrupt&) = delete;
    UndoOnInterrupt& operator=(const UndoOnInterrupt&) = delete;

private:
    std::function<void()> m_undo;
};

// One line on standard output, flushed at once so a reader sees each line as it is printed;
// control characters in it are written as printable() writes them.
void print(const QString& text);
// The same on standard error: what went wrong, kept apart from what a command puts out.
void printError(const QString& text);
// The text with its control characters (C0 but line feed and tab, DEL and C1) written as
// "\u{1b}", so that nothing printed can steer the terminal.
QString printable(const QString& text);

// The text between double quotes, with backslashes, quotes and control characters escaped,
// so that leading and trailing spaces stay visible.
QString quoted(const QString& text);
// The texts quoted, separated by ", ", in square brackets ("[]" when empty).
QString listLiteral(const QStringList& items);

// A file a command reads is one a person made: a pipe, a device or a file past this is none.
inline constexpr qint64 maxInputFileBytes = 64 * 1024 * 1024;
// The whole file; throws, naming the file and why, when it is missing, not a regular file, past
// the ceiling or cannot be read.
QByteArray readFile(const QString& path);
// The whole file as UTF-8 text; throws as readFile() does, and when it is not UTF-8.
QString readText(const QString& path);
// Throws, saying why, when `path` cannot take the file a command is to write there (a pipe, a
// device, a folder): checked before the command's work, so the user learns it at once.
void checkOutput(const QString& path);

// Thrown by a command that has printed its failure line: the run ends with a failure status and
// nothing more is printed.
struct ReportedFailure : std::exception {
    const char* what() const noexcept override { return "the command failed"; }
};

// The sentence shown for an error that ended a command.
QString describe(const std::exception& error);
QString describe(const std::exception_ptr& error);

// Runs blocking work on a worker thread while the main event loop keeps turning, and gives its
// result or rethrows its error. Main thread.
void awaitBlocking(const std::function<void()>& work);
template <typename T> T awaitResult(const std::function<T()>& work) {
    std::optional<T> result;
    awaitBlocking([&] { result = work(); });
    return std::move(*result);
}

// Where the environment, the secrets and the output of one command run come from.
struct Environment {
    std::function<std::optional<QString>(const char*)> variable;
    std::function<void(const QString&)> print;
    // Waits while the main event loop keeps turning; the replaying commands pace themselves with it.
    std::function<void(double seconds)> sleep;
    std::function<void(const QString&)> printError = [](const QString& text) { CLI::printError(text); };

    // The process's own environment and standard output. TALVOREN_REPLAY_PACE scales the replay
    // waits (0 replays at full speed, for tests and benchmarks); they are real time without it.
    static Environment process();
};

// Thrown on the main thread when Ctrl-C or SIGTERM arrived during a command: the run unwinds,
// restoring what it overrode, and the process then ends by that signal.
struct Interrupted : std::exception {
    explicit Interrupted(int number) : signal(number) {}
    const char* what() const noexcept override { return "interrupted"; }
    int signal;
};

// The common setting overrides of a command run (spoken language, models, provider with a key
// from the environment, write-in language, regional format) and their restoration.
//
// A key taken from the environment serves this run only: it is never written to the secret
// store, so nothing of it outlives the process and the stored key stays exactly as it was.
class Overrides {
public:
    Overrides(AppSettings& settings, const QStringList& arguments, Environment environment);
    ~Overrides();
    Overrides(const Overrides&) = delete;
    Overrides& operator=(const Overrides&) = delete;

    // The options' values hold for this process only (AppSettings::forThisRun).
    void apply();
    // Puts every overridden setting back, in this process; runs at most once, also from the
    // destructor.
    void restore();

private:
    void applyForThisRun();
    struct Saved;
    AppSettings& m_settings;
    QStringList m_arguments;
    Environment m_environment;
    std::unique_ptr<Saved> m_saved;
};

// What one command works with.
struct Run {
    QStringList arguments;
    AppSettings& settings;
    FocusContext focus; // the command-line focus context (--app, --before)
    Environment environment;

    std::optional<QString> value(const QString& flag) const { return CLI::value(arguments, flag); }
    bool has(const QString& flag) const { return arguments.contains(flag); }
    void print(const QString& text) const { environment.print(text); }
    void printError(const QString& text) const { environment.printError(text); }
    void sleep(double seconds) const { environment.sleep(seconds); }
};

// The focus context of --app and --before.
FocusContext focusContext(const QStringList& arguments);

// Applies the overrides, runs the first command whose test passes and restores the settings,
// whichever way the command ends. Throws what the command throws.
void execute(AppSettings& settings, const QStringList& arguments, const Environment& environment);

} // namespace CLI

} // namespace talvoren
