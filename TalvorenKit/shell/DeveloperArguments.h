#pragma once

#include "speech/AudioRecorder.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace talvoren {

// Launch arguments that let a developer drive the running app end to end: dictate recorded files
// into the focused field and write back what it then holds, or open a home page, click into it
// and save a picture of the window.
namespace DeveloperArguments {

// The argument right after the option's first occurrence; none when the option is missing or last.
std::optional<QString> value(const QStringList& arguments, const QString& option);

// "--dictate-files a.wav,,b.wav [--out r.txt]".
struct FileRun {
    QStringList paths; // empty pieces dropped
    std::optional<QString> out;
};
std::optional<FileRun> fileRun(const QStringList& arguments);

// What the file run writes: "app: <name>\ntext: <text before the caret, or (unreadable)>\n".
QString resultText(const QString& appName, const std::optional<QString>& textBeforeCaret);

// "--open-page <page> [--snapshot s.png [--then p1 p2…] [--click x,y]]".
struct PageRun {
    QString page;
    std::optional<QString> snapshot;
    QStringList steps;            // with a snapshot only
    std::optional<QPointF> click; // with a snapshot only, when exactly two numbers were given
};
const QStringList& pageNames();
std::optional<PageRun> pageRun(const QStringList& arguments);

// The option of a run that writes what it did and then ends the app ("--dictate-files", or
// "--open-page" with a snapshot); none for any other launch. Such a run is the app's own launch:
// handed to a copy already running, it would be done by no one.
std::optional<QString> endingRun(const QStringList& arguments);

// Why a file the run is to write cannot go where it is named (--out of a file run, --snapshot of a
// page run: a pipe, a device, a folder); none when each can. The app then does not start.
std::optional<QString> refusedOutput(const QStringList& arguments);

// Runs `action` on the main thread after `ms`; tests drive it by hand.
using Schedule = std::function<void(int ms, std::function<void()> action)>;

// What the file run needs of the running app.
struct FileRunHost {
    Schedule schedule;
    // 16 kHz mono samples of a file; throws when it cannot be read.
    std::function<Samples(const QString& path)> load;
    // Runs the samples as one accepted dictation into the focused field; calls `done` after.
    std::function<void(const Samples& samples, std::function<void()> done)> processTake;
    // The frontmost app's name and its focused field's text before the caret, if readable.
    std::function<std::pair<QString, std::optional<QString>>()> focusedField;
    std::function<void()> quit;
    // Ends the app with a failure after saying why, a line a reason: a file could not be read, or
    // the result could not be written.
    std::function<void(const QString& why)> fail;
};
// 2 s from now, each file in turn with 1.5 s after each (one that cannot be read passed over),
// then the result file, then quit; or fail, with no result when a file could not be read.
void startFileRun(const FileRun& run, FileRunHost host);

// What the page run needs of the running app.
struct PageRunHost {
    Schedule schedule;
    std::function<void(const QString& page)> showHome;
    std::function<void(const QString& page)> setPage;
    std::function<QWidget*()> homeWindow;
    // As the file run's: the picture could not be written.
    std::function<void(const QString& why)> fail;
};
// The page at 0.5 s, each step 1.2 s apart, the click at 2.5 s and the picture at 4.5 s.
void startPageRun(const PageRun& run, PageRunHost host);

// Sends a left click at `point` (from the top left of the content) to the widget under it.
void click(QWidget* window, const QPointF& point);
// Renders the window at twice its size and writes it as PNG whole; false, with why in `error`,
// when that fails (the file that was there stays as it was).
bool snapshot(QWidget* window, const QString& path, QString* error = nullptr);

} // namespace DeveloperArguments

} // namespace talvoren
