/*
 * Turns command-line options into two kinds of scripted run and drives them through callbacks the
 * host supplies. The parsing functions build a FileRun or PageRun from the argument list, or
 * nothing when their option is absent or unusable, and the functions that ask about ending runs
 * and refused outputs reuse that parsing. A file run chains its recordings one at a time, while a
 * page run books its steps up front on fixed delays. Both put their host in shared ownership, so
 * the delayed callbacks can use it after the starting function has returned.
 */
#include "shell/DeveloperArguments.h"
#include "platform/Folders.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace talvoren::DeveloperArguments {

// The first occurrence of the option counts, and the argument after it is returned as it stands,
// even one that begins with "--". An option in last place has no value.
std::optional<QString> value(const QStringList& arguments, const QString& option) {
    const qsizetype at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments[at + 1];
}

std::optional<FileRun> fileRun(const QStringList& arguments) {
    const auto files = value(arguments, QStringLiteral("--dictate-files"));
    if (!files) return std::nullopt;
    // Empty pieces are dropped, so "a.wav,,b.wav" gives two paths.
    return FileRun{files->split(QLatin1Char(','), Qt::SkipEmptyParts),
                   value(arguments, QStringLiteral("--out"))};
}

QString resultText(const QString& appName, const std::optional<QString>& textBeforeCaret) {
    // An empty field gives an empty text line; the placeholder stands for a field whose text could
    // not be had.
    return QStringLiteral("app: ") + appName + QStringLiteral("\ntext: ") +
           textBeforeCaret.value_or(QStringLiteral("(unreadable)")) + QStringLiteral("\n");
}

const QStringList& pageNames() {
    static const QStringList names{"home",  "meetings",   "history",  "appearance",
                                   "style", "dictionary", "snippets", "settings"};
    return names;
}

std::optional<PageRun> pageRun(const QStringList& arguments) {
    const auto page = value(arguments, QStringLiteral("--open-page"));
    if (!page || !pageNames().contains(*page)) return std::nullopt;
    PageRun run{*page, value(arguments, QStringLiteral("--snapshot")), {}, std::nullopt};
    // Steps and click are read for a snapshot run alone; without one they stay empty.
    if (!run.snapshot) return run;
    // Takes the arguments up to the next one starting with "--": "--then history settings --click
    // 10,20" gives two steps.
    if (const qsizetype then = arguments.indexOf(QStringLiteral("--then")); then >= 0)
        for (qsizetype i = then + 1; i < arguments.size() && !arguments[i].startsWith(QLatin1String("--"));
             ++i)
            run.steps << arguments[i];
    if (const auto at = value(arguments, QStringLiteral("--click"))) {
        QList<double> numbers;
        for (const QString& piece : at->split(QLatin1Char(','))) {
            bool ok = false;
            const double n = piece.toDouble(&ok);
            if (ok) numbers << n;
        }
        // Pieces that are not numbers were dropped above, so "10,x" leaves one number and sets no
        // click.
        if (numbers.size() == 2) run.click = QPointF(numbers[0], numbers[1]);
    }
    return run;
}

std::optional<QString> endingRun(const QStringList& arguments) {
    if (fileRun(arguments)) return QStringLiteral("--dictate-files");
    // Opening a page without a snapshot does not count as an ending run.
    if (const auto run = pageRun(arguments); run && run->snapshot) return QStringLiteral("--open-page");
    return std::nullopt;
}

std::optional<QString> refusedOutput(const QStringList& arguments) {
    QStringList paths;
    if (const auto run = fileRun(arguments); run && run->out) paths << *run->out;
    if (const auto run = pageRun(arguments); run && run->snapshot) paths << *run->snapshot;
    for (const QString& path : paths)
        if (QString why; !Folders::canWriteNamedFile(path, &why)) return why;
    return std::nullopt;
}

namespace {

// One file after another; each waits for the take before it to finish. A file that cannot be read
// is passed over, and the run then ends as failed with the reason of each, writing no result: what
// it dictated is not what it was given.
void dictateFrom(qsizetype index, std::shared_ptr<const FileRun> run, std::shared_ptr<const FileRunHost> host,
                 QStringList unread) {
    // Also reached at once when the list of paths is empty.
    if (index >= run->paths.size()) {
        if (!unread.isEmpty() && host->fail) {
            host->fail(unread.join(QLatin1Char('\n')));
            return;
        }
        // The field is read after the last take, so its text reflects the whole run.
        const auto [app, text] = host->focusedField();
        // The result is the user's dictated words.
        QString why;
        if (run->out && !Folders::writeOwnFile(*run->out, resultText(app, text).toUtf8(), &why) &&
            host->fail) {
            host->fail(why);
            return;
        }
        host->quit();
        return;
    }
    Samples samples;
    try {
        samples = host->load(run->paths[index]);
    } catch (const std::exception& error) {
        // In the words every reader of a named file refuses it with.
        dictateFrom(index + 1, run, host,
                    unread << QStringLiteral("error: ") + QString::fromUtf8(error.what()));
        return;
    }
    host->processTake(samples, [index, run, host, unread] {
        // The next file starts 1500 ms after this take reports that it is done, however long the
        // take lasted.
        host->schedule(1500, [index, run, host, unread] { dictateFrom(index + 1, run, host, unread); });
    });
}

} // namespace

void startFileRun(const FileRun& run, FileRunHost host) {
    auto sharedRun = std::make_shared<const FileRun>(run);
    auto sharedHost = std::make_shared<const FileRunHost>(std::move(host));
    sharedHost->schedule(2000, [sharedRun, sharedHost] { dictateFrom(0, sharedRun, sharedHost, {}); });
}

void startPageRun(const PageRun& run, PageRunHost host) {
    const auto h = std::make_shared<const PageRunHost>(std::move(host));
    h->schedule(500, [h, page = run.page] { h->showHome(page); });
    if (!run.snapshot) return;
    // With k from 0, the first three steps are booked at 1200, 2400 and 3600 ms, so the click at
    // 2500 comes after the second. An unknown page name changes nothing but still uses up its
    // slot.
    for (qsizetype k = 0; k < run.steps.size(); ++k) {
        const QString step = run.steps[k];
        h->schedule(int(1200 * (k + 1)), [h, step] {
            if (pageNames().contains(step)) h->setPage(step);
        });
    }
    if (run.click)
        h->schedule(2500, [h, at = *run.click] {
            // The window is asked for when the callback fires, since the page is itself shown by a
            // delayed callback.
            if (QWidget* window = h->homeWindow()) {
                window->raise();
                window->activateWindow();
                click(window, at);
            }
        });
    h->schedule(4500, [h, path = *run.snapshot] {
        QString why;
        if (QWidget* window = h->homeWindow(); window && !snapshot(window, path, &why) && h->fail)
            h->fail(why);
    });
}

void click(QWidget* window, const QPointF& point) {
    // No child at the point means the window itself gets the click. Events carry positions in
    // their receiver's coordinates, hence the mapping below.
    QWidget* target = window->childAt(point.toPoint());
    if (!target) target = window;
    const QPointF local = target->mapFrom(window, point);
    const QPointF global = window->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The buttons still held are none here, as a release no longer counts its own button.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

bool snapshot(QWidget* window, const QString& path, QString* error) {
    // Twice the pixels with a ratio of 2 keeps the layout and doubles the detail: an 800 by 600
    // window gives 1600 by 1200 pixels.
    QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialised pixels, which would show wherever the window paints
    // nothing.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        window->render(&painter);
    }
    // Encoding into memory first means a failed encoding returns before the file is written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("Couldn't save %1: the picture could not be made.").arg(path);
        return false;
    }
    // The window may show the user's words.
    return Folders::writeOwnFile(path, bytes, error);
}

} // namespace talvoren::DeveloperArguments
