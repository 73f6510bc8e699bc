/*
 * Checks how developer options on a command line are parsed, and how the two runs they start, one
 * dictating files and one picturing a page, behave over time. The run tests fill a host with
 * lambdas that write to a log and give it the scheduler of a simulated clock, so a run moves on
 * just when a test advances that clock or finishes a take. The log then shows what happened at
 * which millisecond. The lambdas hold the clock, log and window by reference, so these must stay
 * alive while actions can still run.
 */
#include "shell/DeveloperArguments.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using namespace DeveloperArguments;

QStringList args(const char* line) {
    return QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
}

TEST(DeveloperArgumentsTest, FileRunArguments) {
    // The empty name between the two commas is dropped, so three pieces give two paths.
    const auto run = fileRun(args("talvoren --dictate-files a.wav,,b.wav --out /tmp/r.txt"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->paths, (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(run->out, "/tmp/r.txt");
    // Without a value after the option there is no run at all, whereas a missing value for --out
    // still gives a run, with no output path.
    EXPECT_FALSE(fileRun(args("talvoren --dictate-files")));
    EXPECT_FALSE(fileRun(args("talvoren --dictate-files a.wav --out"))->out);
    // When an option is repeated, its first value wins.
    EXPECT_EQ(value(args("x --out first --out second"), "--out"), "first");
}

TEST(DeveloperArgumentsTest, ResultText) {
    EXPECT_EQ(resultText("TextEdit", QString("Hello there.")), "app: TextEdit\ntext: Hello there.\n");
    // A field that could not be read is std::nullopt and gets a placeholder; a null QString counts
    // as an empty field and leaves the text blank.
    EXPECT_EQ(resultText("Terminal", std::nullopt), "app: Terminal\ntext: (unreadable)\n");
    EXPECT_EQ(resultText("Notes", QString()), "app: Notes\ntext: \n");
}

TEST(DeveloperArgumentsTest, PageRunArguments) {
    struct Case {
        const char* line;
        // std::nullopt here means that the line must give no run.
        std::optional<QString> page;
        QStringList steps;
        std::optional<QPointF> click;
    };
    // An unknown page such as "stats" gives no run. Without --snapshot the --then steps are
    // dropped, as in the third row. A click needs two numbers and skips what is not one:
    // "10,abc,20" becomes (10, 20), while "10" alone gives no click.
    const QList<Case> cases{
        {"--open-page stats --snapshot s.png", std::nullopt, {}, std::nullopt},
        {"--open-page", std::nullopt, {}, std::nullopt},
        {"--open-page history --then meetings", "history", {}, std::nullopt},
        {"--open-page meetings --then history settings --snapshot /tmp/s.png --click 100,40",
         "meetings",
         {"history", "settings"},
         QPointF(100, 40)},
        {"--open-page home --snapshot s.png --click 10,abc,20", "home", {}, QPointF(10, 20)},
        {"--open-page home --snapshot s.png --click 10", "home", {}, std::nullopt},
        {"--open-page home --snapshot s.png --then", "home", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto run = pageRun(args(c.line));
        ASSERT_EQ(run.has_value(), c.page.has_value());
        if (!run) continue;
        EXPECT_EQ(run->page, *c.page);
        EXPECT_EQ(run->steps, c.steps);
        EXPECT_EQ(run->click, c.click);
    }
}

// Actions the runs schedule, run when the test moves time on.
struct Timeline {
    int now = 0;
    QList<std::pair<int, std::function<void()>>> pending;
    // The delay counts from the clock's time when the action is scheduled, not from when the
    // scheduler was obtained. The returned function keeps a pointer to this Timeline.
    Schedule schedule() {
        return [this](int ms, std::function<void()> action) {
            pending.append({now + ms, std::move(action)});
        };
    }
    // Runs what is due up to and including ms, earliest first; actions due at the same time run in
    // the order they were added. The search starts afresh each round because an action may
    // schedule another that is also due by ms.
    void advanceTo(int ms) {
        while (true) {
            auto next = std::min_element(pending.begin(), pending.end(),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
            if (next == pending.end() || next->first > ms) break;
            // The clock stands at the action's own due time while it runs, so a follow-up is timed
            // from there. An action due at 500 that asks for 700 more lands at 1200, even during
            // advanceTo(4499).
            now = next->first;
            // The action is taken out of the list before it is called: it may append to the list,
            // which would invalidate the iterator and the entry it points to.
            auto action = std::move(next->second);
            pending.erase(next);
            action();
        }
        now = ms;
    }
};

// A file that cannot be read is passed over, and the run then fails with its reason and writes no
// result: what it dictated is not all it was given.
TEST(DeveloperArgumentsTest, FileRunDictatesEachReadableFileThenWritesTheFieldAndFailsForTheUnreadOne) {
    QTemporaryDir dir;
    Timeline time;
    QStringList log;
    // Holds the run's callback for the current take, so the test decides when that take ends.
    std::function<void()> finishTake;
    FileRunHost host;
    host.schedule = time.schedule();
    host.load = [](const QString& path) -> Samples {
        if (path == "bad.wav") throw std::runtime_error("unreadable");
        return Samples(16000, 0.1f);
    };
    host.processTake = [&](const Samples&, std::function<void()> done) {
        log << QStringLiteral("take at %1").arg(time.now);
        finishTake = std::move(done);
    };
    host.focusedField = [] { return std::pair{QStringLiteral("Editor"), std::optional<QString>("one two")}; };
    host.quit = [&] { log << QStringLiteral("quit at %1").arg(time.now); };
    host.fail = [&](const QString& why) { log << QStringLiteral("failed at %1: %2").arg(time.now).arg(why); };
    const QString out = dir.filePath("r.txt");
    startFileRun({{"a.wav", "bad.wav", "b.wav"}, out}, host);

    // The first take starts 2000 ms after the run does, checked one millisecond on either side.
    time.advanceTo(1999);
    EXPECT_TRUE(log.isEmpty());
    time.advanceTo(2000);
    EXPECT_EQ(log, QStringList{"take at 2000"});
    time.advanceTo(2300);
    // Ending the take at 2300 puts the next one at 3800, 1500 ms later. The unreadable file
    // between them adds no wait of its own.
    finishTake();
    time.advanceTo(3799);
    EXPECT_EQ(log.size(), 1);
    time.advanceTo(3800);
    EXPECT_EQ(log.last(), "take at 3800");
    finishTake();
    // The same 1500 ms follow the last take before the outcome is decided: 3800 + 1500 = 5300.
    time.advanceTo(5300);
    EXPECT_EQ(log.last(), "failed at 5300: error: unreadable");
    EXPECT_FALSE(log.join(' ').contains("quit"));
    EXPECT_FALSE(QFile::exists(out));

    // With every file read, the result is written and the app quits.
    log.clear();
    // The clock still stands at 5300, so this take is due at 7300 and the end, after a take
    // finished at once, at 8800.
    startFileRun({{"a.wav"}, out}, host);
    time.advanceTo(7300);
    finishTake();
    time.advanceTo(8800);
    EXPECT_EQ(log, (QStringList{"take at 7300", "quit at 8800"}));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "app: Editor\ntext: one two\n");
}

// Only a run that ends the app is one a running copy cannot be handed.
TEST(DeveloperArgumentsTest, OnlyARunThatEndsTheAppIsThisLaunchsOwn) {
    // The second member is the option that makes the launch end the app, or std::nullopt. Opening
    // a page counts just when a snapshot is asked for too.
    const struct {
        QStringList arguments;
        std::optional<QString> run;
    } cases[] = {
        {{"talvoren", "--dictate-files", "a.wav", "--out", "r.txt"}, QStringLiteral("--dictate-files")},
        {{"talvoren", "--dictate-files", "a.wav"}, QStringLiteral("--dictate-files")},
        {{"talvoren", "--open-page", "home", "--snapshot", "s.png"}, QStringLiteral("--open-page")},
        {{"talvoren", "--open-page", "home"}, std::nullopt},
        {{"talvoren", "talvoren://auth?token=x"}, std::nullopt},
        {{"talvoren"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endingRun(c.arguments), c.run) << c.arguments.join(' ').toStdString();
}

TEST(DeveloperArgumentsTest, PageRunShowsStepsClicksAndSavesThePicture) {
    QTemporaryDir dir;
    Timeline time;
    QStringList log;
    QWidget window;
    // Lets show() lay the window out without putting it on the screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(300, 200);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton("Click me", &window);
    // With no margins the button fills the 300 by 200 window, so the click at 100,40 must land on
    // it.
    button->setFixedSize(300, 200);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked,
                     [&] { log << QStringLiteral("clicked at %1").arg(time.now); });
    window.show();

    PageRunHost host;
    host.schedule = time.schedule();
    host.showHome = [&](const QString& page) {
        log << QStringLiteral("show %1 at %2").arg(page).arg(time.now);
    };
    host.setPage = [&](const QString& page) {
        log << QStringLiteral("page %1 at %2").arg(page).arg(time.now);
    };
    host.homeWindow = [&] { return &window; };
    const QString png = dir.filePath("s.png");
    startPageRun(*pageRun({"--open-page", "meetings", "--then", "history", "stats", "settings", "--snapshot",
                           png, "--click", "100,40"}),
                 host);
    // The page opens at 500, and the steps follow at 1200, 2400 and 3600. The click comes at 2500,
    // between steps, although it is given last on the command line. Stopping at 4499 shows that
    // the picture is not taken before 4500.
    time.advanceTo(4499);
    // "stats" is no page: its step at 2.4 s does nothing.
    EXPECT_EQ(log, (QStringList{"show meetings at 500", "page history at 1200", "clicked at 2500",
                                "page settings at 3600"}));
    EXPECT_FALSE(QFile::exists(png));
    time.advanceTo(4500);
    const QImage image(png);
    // The picture has twice the window's size in both directions: 300 by 200 becomes 600 by 400.
    EXPECT_EQ(image.size(), QSize(600, 400));
}

// A result that cannot be written ends the run with a failure saying why, not with a quit.
TEST(DeveloperArgumentsTest, AResultThatCannotBeWrittenFailsTheRun) {
    QTemporaryDir dir;
    // The folder "missing" is never created, so opening a file inside it for writing fails.
    const QString out = dir.filePath("missing/r.txt");
    Timeline time;
    QStringList log;
    FileRunHost files;
    files.schedule = time.schedule();
    files.load = [](const QString&) { return Samples(16000, 0.1f); };
    // Finishes the take before processTake has even returned, so the run must cope with its
    // callback being called from inside its own call.
    files.processTake = [](const Samples&, std::function<void()> done) { done(); };
    files.focusedField = [] { return std::pair{QStringLiteral("Editor"), std::optional<QString>("one")}; };
    files.quit = [&] { log << "quit"; };
    files.fail = [&](const QString& why) { log << why; };
    startFileRun({{"a.wav"}, out}, files);
    time.advanceTo(10000);
    // One entry means that the failure was reported once and quit was not called as well.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith("Couldn't save " + out + ": ")) << log.first().toStdString();

    log.clear();
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(100, 80);
    window.show();
    PageRunHost pages;
    pages.schedule = time.schedule();
    pages.showHome = [](const QString&) {};
    pages.setPage = [](const QString&) {};
    pages.homeWindow = [&] { return &window; };
    pages.fail = [&](const QString& why) { log << why; };
    const QString png = dir.filePath("missing/s.png");
    startPageRun(*pageRun({"--open-page", "meetings", "--snapshot", png}), pages);
    // The clock was already at 10000, so this leaves the page run another 10000 ms, well past its
    // picture at 4500 ms.
    time.advanceTo(20000);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith("Couldn't save " + png + ": ")) << log.first().toStdString();
}

} // namespace
} // namespace talvoren
