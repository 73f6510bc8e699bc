/*
 * Draws parts of the app into image files, one command for each picture or set of pictures. Some
 * views are rendered directly through ViewImage, while others are shown in a real window off to
 * the left and captured once the run loop has let them settle. Commands that take a single output
 * file call checkOutput before they draw anything, so a bad path is refused before the slow part.
 * The appearance and home commands set the app's look before they build a view.
 */
#include "cli/Commands.h"

#include "commitments/Commitments.h"
#include "eval/PillPreview.h"
#include "eval/StyleGallery.h"
#include "eval/ViewImage.h"
#include "home/AppearanceTab.h"
#include "home/HomeRouter.h"
#include "home/StatsView.h"
#include "meetings/BriefCard.h"
#include "meetings/MeetingCalendar.h"
#include "meetings/MeetingStore.h"
#include "settings-window/SettingsTabs.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"
#include "shell/Routers.h"
#include "shell/WindowContent.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// Who the brief is for when no finished meeting names anyone.
const QString exampleAttendee = QStringLiteral("Maya");

// A view padded on every side, over a translucent grey.
class Backdrop final : public QWidget {
public:
    // The layout makes `content` a child of the backdrop, which then deletes it, so it must be
    // allocated with new and not be owned elsewhere.
    Backdrop(QWidget* content, double opacity) : m_opacity(opacity) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor grey(142, 142, 147);
        grey.setAlphaF(float(m_opacity));
        painter.fillRect(rect(), grey);
    }

private:
    // From 0 for clear to 1 for solid; 0.2 gives an alpha of about 51 out of 255.
    double m_opacity;
};

// A top-level window far left of every screen, holding `content` at a fixed size; the run loop
// turns for `settle` seconds so it lays out and draws, then the window's picture is taken.
QImage captureWindow(Run& run, QWidget* content, const QSize& size, int x, double settle) {
    // `content` itself becomes the window and is deleted on return, even when an exception leaves
    // early. Callers hand over a fresh widget and must not touch it afterwards.
    std::unique_ptr<QWidget> window(content);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFixedSize(size);
    window->move(x, 0);
    window->show();
    run.sleep(settle);
    // Whatever the settle time, the posted layouts and repaints are served before the picture.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return ViewImage::capture(*window);
}

// The first ready meeting with at least one real name decides, and names from several meetings are
// not mixed. Speakers "You", "Speaker 2" and "Ana" give just "Ana"; a meeting with only "You" and
// "Speaker 1" is passed over.
QStringList attendeesFrom(const QList<Meeting>& meetings) {
    auto counts = [](const QString& name) {
        return name != QLatin1String("You") && !name.startsWith(QLatin1String("Speaker"));
    };
    for (const Meeting& meeting : meetings) {
        if (meeting.status != Meeting::Status::ready) continue;
        QStringList names;
        for (const QString& speaker : meeting.speakers())
            if (counts(speaker)) names << speaker;
        if (!names.isEmpty()) return names;
    }
    return {exampleAttendee};
}

// A file that was not written ends the command as an error: its exit status says so.
[[noreturn]] void couldNotWrite(const QString& path) {
    throw std::runtime_error(QStringLiteral("could not write %1").arg(path).toStdString());
}

} // namespace

void renderPillCommand(Run& run, const QString& path) {
    checkOutput(path);
    if (!PillPreview::render(path)) couldNotWrite(path);
    run.print(QStringLiteral("rendered ") + path);
}

void renderStylesCommand(Run& run, const QString& path) {
    checkOutput(path);
    if (!StyleGallery::render(path)) couldNotWrite(path);
    run.print(QStringLiteral("rendered ") + path);
}

void renderAppearanceCommand(Run& run, const QString& path) {
    checkOutput(path);
    apply(AppAppearance::system);
    QWidget* tab = run.has(QStringLiteral("--general"))
                       ? SettingsTabs::make(SettingsTabs::general, SettingsContext::app(nullptr))
                       : new AppearanceTab(run.settings);
    const QImage image = captureWindow(run, tab, {640, 1500}, -3000, 1.0);
    if (image.isNull()) return;
    if (!ViewImage::tryWrite(image, path)) couldNotWrite(path);
    run.print(QStringLiteral("wrote ") + path);
}

void renderBriefCommand(Run& run, const QString& path) {
    checkOutput(path);
    MeetingStore& store = MeetingStore::shared();
    const QList<Meeting> meetings = store.meetings();
    const QStringList attendees = attendeesFrom(meetings);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The made-up meeting starts two minutes from now and ends thirty minutes from now, so it
    // lasts 28 minutes.
    const CalendarMeeting event{QStringLiteral("x"), QStringLiteral("Weekly sync"),
                                now.addSecs(120),    now.addSecs(1800),
                                attendees,           true};
    QList<MeetingBrief::Commitment> open;
    for (const Commitments::Item& item : Commitments::current(meetings).items)
        open << MeetingBrief::Commitment{item.task, item.owner, item.due, item.meetingID, item.doneNote};
    const MeetingBrief brief = MeetingCalendar::brief(event, meetings, open);
    // The card gets the same `now` the event was built from, so the start stays exactly two
    // minutes ahead however long the steps in between took.
    Backdrop view(new BriefCard(
                      event, brief, [] {}, [] {}, false, now),
                  0.2);
    ViewImage::write(ViewImage::render(view, 2), path);
    run.print(QStringLiteral("rendered %1 for %2").arg(path, listLiteral(attendees)));
}

void renderHomeCommand(Run& run, const QString& folder) {
    // The edition is switched before the page list is read, so the list is taken under the chosen
    // edition.
    if (run.has(QStringLiteral("--appstore"))) Edition::setAppStore(true);
    const QList<HomePage> pages = HomePages::visible();
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        apply(look);
        for (const HomePage page : pages) {
            // Fresh routers for each picture keep navigation from carrying over to the next. They
            // must outlive the window content that uses them, which holds because captureWindow
            // deletes that content before it returns.
            HomeRouter router;
            router.setPage(page);
            SettingsRouter settings;
            const QImage image =
                captureWindow(run, WindowContent::home(router, settings), {1120, 720}, -4000, 1.2);
            if (image.isNull()) continue;
            // Each page gets a file per look, its name ending in "-light.png" or "-dark.png", so
            // the second pass does not overwrite the first.
            const QString path =
                QStringLiteral("%1/%2-%3.png")
                    .arg(folder, toRaw(page),
                         look == AppAppearance::light ? QStringLiteral("light") : QStringLiteral("dark"));
            if (!ViewImage::tryWrite(image, path)) couldNotWrite(path);
            run.print(QStringLiteral("wrote ") + path);
        }
    }
}

void renderStatsCommand(Run& run, const QString& path) {
    checkOutput(path);
    // Demo figures keep the picture independent of the user's own statistics.
    StatsView view(StatsSummary::demo());
    ViewImage::write(ViewImage::render(view, 2), path);
    run.print(QStringLiteral("rendered ") + path);
}

} // namespace talvoren::CLI
