#include "HomeFixture.h"

#include "home/AppearanceTab.h"
#include "home/HomePageView.h"
#include "home/HomeRules.h"
#include "home/HomeView.h"
#include "home/MeetingCard.h"
#include "home/MeetingsPage.h"
#include "home/NextMeetingCard.h"
#include "home/SearchResults.h"
#include "home/StatsView.h"
#include "platform/AppNotifications.h"
#include "settings/AppAppearance.h"
#include "shell/ViewRender.h"
#include "support/WaitFor.h"
#include "ui/Talv.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace talvoren {
namespace {

using testing::averageLightness;
using testing::contrast;
using testing::renderLightAndDark;

class HomeViewsTest : public testing::HomeFixture {};

TEST_F(HomeViewsTest, EveryPageRendersLightAndDarkWithAndWithoutData) {
    for (const bool withData : {false, true}) {
        if (withData) fill();
        for (const HomePage page : allCases<HomePage>()) {
            router.setPage(page);
            const QString name = QStringLiteral("home-%1-%2").arg(toRaw(page), withData ? "data" : "empty");
            const auto [light, dark] =
                renderLightAndDark(name, [this] { return std::make_unique<HomeView>(context); });
            ASSERT_EQ(light.size(), QSize(1120, 720)) << name.toStdString();
            EXPECT_GT(averageLightness(light), 180) << name.toStdString();
            EXPECT_LT(averageLightness(dark), 90) << name.toStdString();
        }
    }
}

TEST_F(HomeViewsTest, DashboardOverviewFiguresAndCards) {
    fill();
    for (int i = 0; i < 3; ++i) {
        Meeting m;
        m.id = QStringLiteral("2026-12-1%1").arg(i);
        m.title = i == 0 ? QStringLiteral("Extra 0: a meeting whose title needs a second line on its card")
                         : QStringLiteral("Extra %1").arg(i);
        m.date = now.addDays(-20 - i);
        m.status = Meeting::Status::ready;
        store.save(m);
    }
    HomePageView page(context);
    page.resize(900, 720);
    EXPECT_EQ(page.greeting(), "Good morning");
    EXPECT_EQ(page.weekWords(), 10 + 12 + 8 + 9 + 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.findChildren<MeetingCard*>().size(), 6); // seven meetings, six cards
    EXPECT_EQ(page.findChildren<QWidget*>("dictationRow").size(), 4);
    QStringList chips;
    for (QLabel* chip : page.findChildren<QLabel*>("appChip"))
        chips << chip->text();
    EXPECT_TRUE(chips.contains("—"));
    // A chip tinted with the accent reads as the light ground it shows in the light appearance.
    for (QLabel* chip : page.findChildren<QLabel*>("appChip"))
        EXPECT_FALSE(Talv::isDark(chip)) << chip->text().toStdString();
    // Cards side by side start their lines at one height, whatever their titles' lengths.
    QMap<int, QList<int>> badgeTops;
    for (MeetingCard* card : page.findChildren<MeetingCard*>())
        badgeTops[card->y()] << card->findChild<QWidget*>("badge")->mapTo(&page, QPoint()).y();
    ASSERT_LT(badgeTops.size(), 6) << "no two cards share a row";
    for (const QList<int>& row : std::as_const(badgeTops))
        EXPECT_EQ(*std::min_element(row.begin(), row.end()), *std::max_element(row.begin(), row.end()));
    QStringList values;
    for (QLabel* v : page.findChildren<QLabel*>("statValue"))
        values << v->text();
    EXPECT_EQ(values, QStringList({"42", "1 min", "7"}));

    MeetingCard* card = page.findChildren<MeetingCard*>().at(1);
    const QString id = card->meetingId();
    Q_EMIT card->clicked();
    EXPECT_EQ(router.page(), HomePage::meetings);
    EXPECT_EQ(router.meeting(), id);
}

// The dashboard's words and minutes saved describe one week of one source, the history, and are
// drawn again whenever it changes: while it holds the week they read as Your Week does, and a
// cleared history reads 0 and "0 min" beside each other, whatever the usage counters still hold.
TEST_F(HomeViewsTest, TheWeeksWordsAndMinutesSavedAreOfOneSourceAndFollowIt) {
    HomePageView page(context);
    const auto tiles = [&page] {
        QStringList values;
        for (QLabel* v : page.findChildren<QLabel*>("statValue"))
            if (v->isVisibleTo(&page)) values << v->text();
        return values.mid(0, 2);
    };
    const auto dictated = [this](int words, double seconds, const QDateTime& at) {
        QStringList text;
        for (int i = 0; i < words; ++i)
            text << QStringLiteral("word");
        HistoryItem item;
        item.date = at;
        item.text = text.join(QLatin1Char(' '));
        item.raw = item.text;
        item.duration = seconds;
        item.cleanup = QStringLiteral("rules");
        history.add(item);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        QStringList shown;
    } steps[] = {
        {"nothing dictated", [] {}, {"0", "0 min"}},
        // 1,200 words ÷ 40 − 10 minutes of speech; a dictation older than the week counts nowhere.
        {"a week of dictation",
         [&] {
             dictated(1000, 600, now.addDays(-2));
             dictated(200, 0, now);
             dictated(400, 10, now.addDays(-9));
         },
         {"1200", "20 min"}},
        {"the history cleared", [this] { history.setItems({}); }, {"0", "0 min"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        // A changed figure counts to its new value.
        EXPECT_TRUE(testing::waitFor([&] { return tiles() == s.shown; }, 5000))
            << tiles().join(", ").toStdString();
    }
    EXPECT_GT(usage.totals(7).words, 0) << "the counters keep the week the history no longer has";
}

// The app chips' names read on their tint in both appearances, judged from the pixels drawn; a
// long name is shortened so the dictated words keep their room.
TEST_F(HomeViewsTest, AppChipsReadOnTheirTintAndShortenALongName) {
    const QString longName =
        QStringLiteral("Mozilla Thunderbird \u2014 Write: Re: quarterly budget review for the board");
    fill();
    HistoryItem item;
    item.date = now.addSecs(-600);
    item.appName = longName;
    item.text = QStringLiteral("Thanks, I'll send the revised figures by Friday afternoon.");
    item.raw = item.text;
    item.cleanup = QStringLiteral("rules");
    history.add(item);
    for (const auto& [look, name] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        HomePageView page(context);
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(900, 1400); // every dictation row in sight
        page.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage image = page.grab().toImage();
        if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("home-chips-%1.png").arg(QLatin1String(name))));
        const QList<QLabel*> chips = page.findChildren<QLabel*>("appChip");
        ASSERT_FALSE(chips.isEmpty());
        for (QLabel* chip : chips) {
            const QRect r(chip->mapTo(&page, QPoint()) * image.devicePixelRatio(),
                          chip->size() * image.devicePixelRatio());
            ASSERT_TRUE(image.rect().contains(r)) << name << ": " << chip->text().toStdString();
            // The tint shows in the padding left of the name; the name's ink is the pixel that
            // stands out from it most.
            const QColor ground = image.pixelColor(r.left() + 4, r.center().y());
            double best = 1;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left() + 8; x < r.right() - 8; ++x)
                    best = std::max(best, contrast(ground, image.pixelColor(x, y)));
            EXPECT_GE(best, 4.5) << name << ": " << chip->text().toStdString();
        }
        QLabel* thunderbird = nullptr;
        for (QLabel* chip : chips)
            if (chip->toolTip() == longName) thunderbird = chip;
        ASSERT_TRUE(thunderbird) << name;
        EXPECT_TRUE(thunderbird->text().endsWith(QChar(0x2026))) << thunderbird->text().toStdString();
        EXPECT_LE(thunderbird->width(), 180) << name;
    }
    apply(AppAppearance::light);
}

// Every chip, badge and tinted link of the home window reads on what is really drawn behind it,
// in both appearances: measured on the pixels of the whole window, the text against its ground.
TEST_F(HomeViewsTest, ChipsBadgesAndLinksReadOnWhatIsBehindThem) {
    fill();
    const struct {
        const char* id;
        Meeting::Status status;
        double duration;
    } extra[] = {{"zz-recording", Meeting::Status::recording, 0},
                 {"zz-processing", Meeting::Status::processing, 0},
                 {"zz-failed", Meeting::Status::failed, 0},
                 {"zz-ready", Meeting::Status::ready, 2460}};
    int minutes = 0;
    for (const auto& e : extra) {
        Meeting m;
        m.id = QString::fromLatin1(e.id);
        m.title = m.id;
        m.date = now.addSecs(-60 * ++minutes);
        m.status = e.status;
        m.duration = e.duration;
        store.save(m);
    }
    struct Row {
        const char* name;
        HomePage page;
        // The texts to measure: a label for the failure and the widget drawing it.
        std::function<QList<std::pair<QString, QWidget*>>(QWidget&)> texts;
    };
    const QList<Row> rows{
        {"meeting badges", HomePage::home,
         [](QWidget& w) {
             QList<std::pair<QString, QWidget*>> out;
             for (auto* card : w.findChildren<MeetingCard*>())
                 out << std::pair{card->badgeText(), card->findChild<QWidget*>("badge")};
             return out;
         }},
        {"app chips", HomePage::home,
         [](QWidget& w) {
             QList<std::pair<QString, QWidget*>> out;
             for (auto* chip : w.findChildren<QLabel*>("appChip"))
                 out << std::pair{chip->text(), static_cast<QWidget*>(chip)};
             return out;
         }},
        {"meetings links", HomePage::meetings,
         [](QWidget& w) {
             QList<std::pair<QString, QWidget*>> out;
             for (auto* link : w.findChildren<QuickLink*>())
                 if (link->isVisibleTo(&w)) out << std::pair{link->text(), static_cast<QWidget*>(link)};
             return out;
         }},
    };
    for (const auto& [look, lookName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        for (const Row& row : rows) {
            router.setPage(row.page);
            HomeView view(context);
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.resize(1120, 1400); // every card in sight
            view.show();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QImage image = view.grab().toImage();
            if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
                image.save(QDir(folder).filePath(
                    QStringLiteral("home-contrast-%1-%2.png").arg(toRaw(row.page), QLatin1String(lookName))));
            const auto texts = row.texts(view);
            ASSERT_FALSE(texts.isEmpty()) << row.name;
            for (const auto& [text, widget] : texts) {
                ASSERT_TRUE(widget) << row.name;
                const qreal ratio = image.devicePixelRatio();
                const QRect r(widget->mapTo(&view, QPoint()) * ratio, widget->size() * ratio);
                ASSERT_TRUE(image.rect().contains(r)) << row.name << ": " << text.toStdString();
                EXPECT_GE(testing::textContrast(image, r), 4.5)
                    << lookName << ", " << row.name << ": " << text.toStdString();
            }
        }
    }
    apply(AppAppearance::light);

    // Your Week in the light appearance: its streak sits in the backdrop's mint glow.
    StatsView week(StatsSummary::demo(now));
    week.setAttribute(Qt::WA_DontShowOnScreen);
    week.resize(640, 560);
    week.show();
    QCoreApplication::processEvents();
    const QImage image = week.grab().toImage();
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&week);
    ASSERT_TRUE(read);
    std::optional<QRect> streak;
    for (int i = 0; i < read->childCount(); ++i)
        if (read->child(i)->text(QAccessible::Name).endsWith(QStringLiteral("-day streak")))
            streak =
                QRect(week.mapFromGlobal(read->child(i)->rect().topLeft()), read->child(i)->rect().size());
    ASSERT_TRUE(streak);
    EXPECT_GE(testing::textContrast(image, QRect(streak->topLeft() * image.devicePixelRatio(),
                                                 streak->size() * image.devicePixelRatio())),
              4.5);
}

// The widgets of `page` named `name` that show (replaced results wait hidden to be deleted).
template <typename T> QList<T*> shown(QWidget& page, const char* name) {
    QList<T*> out;
    for (T* view : page.findChildren<T*>(QString::fromLatin1(name)))
        if (view->isVisibleTo(&page)) out << view;
    return out;
}

// Types `text` and waits until the page shows what it finds.
void search(HomePageView& page, const QString& text) {
    page.searchField()->setText(text);
    ASSERT_TRUE(testing::waitFor([&] { return !page.isSearching(); })) << text.toStdString();
    QCoreApplication::processEvents();
}

// Your Week has no control of its own: the view takes the focus as its window opens, so a screen
// reader reads the figures there and Tab finds them again.
TEST_F(HomeViewsTest, YourWeekHoldsTheFocusOfItsWindow) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* week = new StatsView(StatsSummary::demo(now));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(week);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.focusWidget(), week);
    EXPECT_TRUE(week->focusPolicy() & Qt::TabFocus);
}

// The search's results as the page shows them, and what assistive technologies read of them.
SearchResults* shownResults(HomePageView& page) {
    for (SearchResults* results : page.findChildren<SearchResults*>())
        if (results->isVisibleTo(&page) && !results->isEmpty()) return results;
    return nullptr;
}
struct Part {
    QAccessible::Role role;
    QString name;
    QRect rect;
};
QList<Part> partsOf(QWidget* view) {
    QList<Part> parts;
    QAccessibleInterface* read = view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    for (int i = 0; read && i < read->childCount(); ++i)
        parts << Part{read->child(i)->role(), read->child(i)->text(QAccessible::Name),
                      read->child(i)->rect()};
    return parts;
}
QStringList namesOf(QWidget* view) {
    QStringList names;
    for (const Part& part : partsOf(view))
        names << part.name;
    return names;
}
// Presses the part whose name starts with `name` as a screen reader's user would, with its press
// action.
bool pressPart(QWidget* view, const QString& name) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(view);
    for (int i = 0; read && i < read->childCount(); ++i)
        if (read->child(i)->text(QAccessible::Name).startsWith(name) && read->child(i)->actionInterface()) {
            read->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return true;
        }
    return false;
}

TEST_F(HomeViewsTest, SearchReplacesTheOverviewAndOpensMeetings) {
    fill();
    HomePageView page(context);
    QWidget* overview = shown<QWidget>(page, "overview").value(0);
    ASSERT_TRUE(overview);
    page.searchField()->setText("   ");
    EXPECT_FALSE(page.showsResults());
    EXPECT_TRUE(page.findChild<QPushButton*>("clearSearch")->isVisibleTo(&page));
    search(page, "zebra");
    EXPECT_TRUE(page.showsResults());
    EXPECT_EQ(namesOf(shownResults(page)).join(" | ").toStdString(), "Nothing matches \u201Czebra\u201D.");
    EXPECT_TRUE(shown<QWidget>(page, "overview").isEmpty());
    search(page, " Acme ");
    const QList<Part> found = partsOf(shownResults(page));
    ASSERT_GE(found.size(), 3);
    // The section heads' dot is for the eye: heard, it is a pause.
    EXPECT_EQ(found.at(0).name, "Meetings, 2");
    EXPECT_EQ(found.at(1).role, QAccessible::Button);
    EXPECT_EQ(found.at(2).role, QAccessible::Button);
    ASSERT_TRUE(pressPart(shownResults(page), found.at(1).name));
    EXPECT_EQ(router.page(), HomePage::meetings);
    EXPECT_EQ(router.meeting(), QString("demo-standup"));
    search(page, "pricing page");
    ASSERT_TRUE(pressPart(shownResults(page), "Copy \u201cRemind me to review"))
        << namesOf(shownResults(page)).join(" | ").toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Remind me to review the pricing page copy.");
    // Cleared, the overview the search hid comes back.
    search(page, "");
    EXPECT_FALSE(page.showsResults());
    EXPECT_EQ(shown<QWidget>(page, "overview"), QList<QWidget*>{overview});
    EXPECT_FALSE(shownResults(page));
}

// On screen, every key paints its results in one view and builds no widget for them; the results
// are those of the last text typed, in the store's order, reached by Tab in that order with each
// stop told to assistive technologies, and a meeting saved meanwhile is found.
TEST_F(HomeViewsTest, DashboardSearchPaintsTheLastTextsResultsWalkedByTab) {
    for (int i = 0; i < 20; ++i) {
        Meeting m;
        m.id = QStringLiteral("2026-11-%1").arg(i, 2, 10, QLatin1Char('0'));
        m.title = QStringLiteral("Weekly sync %1").arg(i);
        m.date = now.addDays(-i - 1);
        m.status = Meeting::Status::ready;
        m.transcript = QStringLiteral("[00:01] You: budget review number %1").arg(i);
        store.save(m);
        HistoryItem item;
        item.date = now.addSecs(-600 * (i + 1));
        item.appName = "Slack";
        item.text = QStringLiteral("Budget note %1").arg(i);
        history.add(item);
    }
    store.reload();
    HomePageView page(context);
    page.resize(900, 720);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(testing::waitFor([&] { return page.isVisible() && page.isActiveWindow(); }));
    search(page, "bud");
    const qsizetype widgets = page.findChildren<QWidget*>().size();
    for (const char* typed : {"budg", "budge", "budget", "budge", "budget"})
        page.searchField()->setText(typed);
    ASSERT_TRUE(testing::waitFor([&] { return !page.isSearching(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.findChildren<QWidget*>().size(), widgets) << "keys built widgets for their results";
    SearchResults* results = shownResults(page);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->finds().trimmed, "budget");
    const QList<Meeting> stored = store.meetings();
    QStringList stops;
    for (int i = 0; i < 12; ++i)
        stops << stored.at(i).title;
    for (int i = 19; i >= 0; --i)
        stops << QStringLiteral("Copy \u201cBudget note %1\u201d").arg(i);
    QStringList heard;
    for (const Part& part : partsOf(results))
        if (part.role == QAccessible::Button) heard << part.name;
    EXPECT_EQ(heard.join(" | ").toStdString(), stops.join(" | ").toStdString());
    EXPECT_TRUE(namesOf(results).contains("Meetings, 20"));
    EXPECT_TRUE(namesOf(results).contains("Dictated, 20"));

    // Tab from the field walks the cards and Copy buttons top to bottom, and goes on past the last.
    page.searchField()->setFocus();
    const auto tab = [] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &key);
    };
    for (int i = 0; i < 10 && QApplication::focusWidget() != results; ++i)
        tab();
    ASSERT_EQ(QApplication::focusWidget(), results)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QStringList walked;
    QList<int> tops;
    for (int i = 0; i < stops.size() && QApplication::focusWidget() == results; ++i) {
        for (const PaintedItems::Item& part : results->parts())
            if (part.current) {
                walked << part.name;
                tops << part.rect.top();
            }
        tab();
    }
    EXPECT_EQ(walked.join(" | ").toStdString(), stops.join(" | ").toStdString());
    EXPECT_NE(QApplication::focusWidget(), results) << "Tab stayed in the results after the last";
    for (int i = 1; i < tops.size(); ++i)
        EXPECT_LT(tops.at(i - 1), tops.at(i));
    // Space on a card opens its meeting.
    results->setFocus(Qt::TabFocusReason);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(results, &space);
    EXPECT_EQ(router.meeting(), stored.at(0).id);

    // As many meetings as before, one no longer about the budget.
    Meeting changed = stored.at(3);
    changed.transcript = QStringLiteral("[00:01] You: nothing to see");
    store.save(changed);
    ASSERT_TRUE(testing::waitFor([&] { return namesOf(shownResults(page)).contains("Meetings, 19"); }))
        << "the search kept what it found before the store changed";
}

// The results read in light and dark at the window's default and smallest size, a long title cut
// short on its card and a long dictation wrapped beside its Copy button.
TEST_F(HomeViewsTest, DashboardResultsReadLightAndDarkAtEverySize) {
    fill();
    Meeting longer = DemoMeetings::all(now).first();
    longer.id = "long-title";
    longer.title = QStringLiteral("Pricing review with the whole go-to-market team, finance, legal and the "
                                  "three regional sales leads before the quarterly board meeting");
    store.save(longer);
    HistoryItem said;
    said.date = now.addSecs(-60);
    said.appName = "Slack";
    said.text =
        QStringLiteral("Pricing: ") + QStringLiteral("we agreed the new tiers need a longer trial and a "
                                                     "clearer upgrade path for teams ")
                                          .repeated(4);
    history.add(said);
    const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR", dir.filePath("views"));
    QDir().mkpath(folder);
    for (const QSize size : {QSize(1120, 720), QSize(980, 640)})
        for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
            const std::string where =
                QStringLiteral("%1 %2").arg(size.width()).arg(toRaw(look)).toStdString();
            apply(look);
            HomeView view(context);
            view.setAttribute(Qt::WA_DontShowOnScreen);
            view.resize(size);
            view.show();
            auto* page = qobject_cast<HomePageView*>(view.currentPage());
            ASSERT_TRUE(page);
            search(*page, "pricing");
            QCoreApplication::processEvents();
            SearchResults* results = shownResults(*page);
            ASSERT_TRUE(results) << where;
            // The ring on the first card, as Tab from the field puts it.
            QApplication::setActiveWindow(&view);
            results->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(results->hasFocus()) << where;
            const QImage image = view.grab().toImage();
            image.save(
                QStringLiteral("%1/home-search-%2-%3.png").arg(folder).arg(size.width()).arg(toRaw(look)));
            const qreal ratio = image.devicePixelRatio();
            const QList<PaintedItems::Item> parts = results->parts();
            ASSERT_GE(parts.size(), 4) << where;
            for (const PaintedItems::Item& part : parts) {
                // Within the card's width, whatever the text's length.
                EXPECT_LE(part.rect.right(), results->width()) << part.name.toStdString() << " " << where;
                const QRect at(results->mapTo(&view, part.rect.topLeft()) * ratio, part.rect.size() * ratio);
                if (!QRect(QPoint(), image.size()).contains(at) || part.role == QAccessible::Button) continue;
                EXPECT_GE(testing::textContrast(image, at), 4.5) << part.name.toStdString() << " " << where;
            }
        }
    apply(AppAppearance::light);
}

// A sample that cannot be saved is said so below the link; the others are shown.
TEST_F(HomeViewsTest, MeetingsPageSaysWhichSamplesCouldNotBeSaved) {
    // A file where the first sample's folder would go refuses that one write.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Meetings")));
    QFile blocker(dir.filePath("Meetings/demo-hiring"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MeetingsPage page(context);
    page.resize(900, 700);
    page.show();
    auto* message = page.findChild<QLabel*>("sampleMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isHidden());
    page.findChild<QPushButton*>("sampleLink")->click();
    ASSERT_TRUE(testing::waitFor([&] { return page.cards().size() == 3; }, 3000));
    ASSERT_TRUE(testing::waitFor([&] { return message->isVisible(); }, 3000));
    EXPECT_EQ(
        message->text(),
        "Couldn't save 1 of the sample meetings (Backend hiring: final loop debrief). Check that the disk "
        "has room.");
}

TEST_F(HomeViewsTest, MeetingsPageSelectionSamplesAndFollowingANewRecording) {
    MeetingsPage page(context);
    EXPECT_EQ(page.paneKind(), "empty");
    EXPECT_TRUE(page.cards().isEmpty());
    auto* sample = page.findChild<QPushButton*>("sampleLink");
    ASSERT_TRUE(sample);
    sample->click();
    ASSERT_TRUE(testing::waitFor([&] { return page.cards().size() == 4; }, 3000));
    EXPECT_TRUE(page.findChild<QLabel*>("sampleMessage")->isHidden());
    EXPECT_EQ(page.paneKind(), "meeting:demo-hiring");
    EXPECT_FALSE(router.meeting()); // seeding selects nothing
    page.findChild<QPushButton*>("askLink")->click();
    EXPECT_EQ(page.paneKind(), "ask");
    QCoreApplication::processEvents();
    for (MeetingCard* card : page.cards())
        EXPECT_FALSE(card->isOutlined()); // the chat is shown
    page.searchField()->setText("SSO");
    QCoreApplication::processEvents();
    EXPECT_EQ(page.cards().size(), 2);
    page.searchField()->setText("Nandini's loop"); // only in a transcript
    QCoreApplication::processEvents();
    EXPECT_EQ(page.cards().size(), 0);
    page.searchField()->clear();

    Meeting live;
    live.id = "2026-12-16T10-30-00Z";
    live.title = "Live";
    live.date = now;
    live.status = Meeting::Status::recording;
    store.save(live);
    ASSERT_TRUE(testing::waitFor([&] { return router.meeting() == live.id; }, 3000));
    EXPECT_EQ(page.paneKind(), "meeting:" + live.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.cards().first()->badgeText(), "Recording");
}

TEST_F(HomeViewsTest, NextMeetingCardDecisions) {
    using A = HomeCalendar::Access;
    using S = NextMeetingCard::Shows;
    const struct {
        bool on;
        A access;
        bool next;
        S shows;
    } cases[] = {{true, A::fullAccess, true, S::meeting}, {true, A::fullAccess, false, S::nothing},
                 {true, A::denied, true, S::nothing},     {false, A::fullAccess, true, S::nothing},
                 {false, A::denied, false, S::prompt},    {false, A::notDetermined, false, S::prompt},
                 {false, A::writeOnly, false, S::prompt}, {false, A::restricted, true, S::prompt}};
    for (const auto& c : cases)
        EXPECT_EQ(NextMeetingCard::decide(c.on, c.access, c.next), c.shows);

    NextMeetingCard card(context);
    EXPECT_EQ(card.shows(), S::prompt);
    calendar.status = A::denied;
    card.connectCalendar();
    EXPECT_EQ(calendar.settingsOpened, 1);
    EXPECT_FALSE(settings.calendarMeetings());
    calendar.status = A::notDetermined;
    card.connectCalendar();
    EXPECT_EQ(calendar.connects, 1);
    calendar.status = A::fullAccess;
    card.connectCalendar();
    EXPECT_TRUE(settings.calendarMeetings());
    EXPECT_EQ(calendar.starts, 1);
    EXPECT_EQ(card.shows(), S::nothing);

    calendar.upcoming =
        UpcomingMeeting{"e1", "Acme follow-up", now.addSecs(600), now.addSecs(2400), {"Marisol"}, true};
    Q_EMIT calendar.nextChanged();
    EXPECT_EQ(card.shows(), S::meeting);
    int toggles = 0;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::toggleMeeting, &card,
                     [&] { ++toggles; });
    card.takeNotes(*calendar.upcoming);
    EXPECT_EQ(recording.pending, calendar.upcoming);
    EXPECT_EQ(router.page(), HomePage::meetings);
    EXPECT_EQ(toggles, 1);
    renderLightAndDark("next-meeting", [this] { return std::make_unique<NextMeetingCard>(context); },
                       {820, 140});
}

TEST_F(HomeViewsTest, MeetingButtonLabelAndAction) {
    EXPECT_EQ(HomeView::recordingLabel(9), "Stop · 0:09");
    EXPECT_EQ(HomeView::recordingLabel(600), "Stop · 10:00");
    EXPECT_EQ(HomeView::recordingLabel(4500), "Stop · 75:00");

    HomeView view(context);
    int toggles = 0;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::toggleMeeting, &view,
                     [&] { ++toggles; });
    view.meetingButton()->click();
    EXPECT_EQ(router.page(), HomePage::meetings);
    EXPECT_EQ(toggles, 1);
    router.setPage(HomePage::history);
    recording.recording = true;
    recording.start = now.addSecs(-9);
    Q_EMIT recording.changed();
    EXPECT_EQ(view.meetingButton()->text(), "Stop · 0:09");
    // Heard by what it does, not by the ticking time with its dot, and not anew every second.
    const auto heard = [&] {
        return QAccessible::queryAccessibleInterface(view.meetingButton())->text(QAccessible::Name);
    };
    EXPECT_EQ(heard(), "Stop meeting notes");
    now = now.addSecs(1);
    Q_EMIT recording.changed();
    EXPECT_EQ(view.meetingButton()->text(), "Stop · 0:10");
    EXPECT_EQ(heard(), "Stop meeting notes");
    EXPECT_TRUE(view.meetingButton()->isDanger());
    view.meetingButton()->click();
    EXPECT_EQ(router.page(), HomePage::history); // stopping stays on the page
    EXPECT_EQ(toggles, 2);
    recording.recording = false;
    Q_EMIT recording.changed();
    EXPECT_EQ(heard(), "New meeting notes");
    recording.recording = true;
    renderLightAndDark("home-recording", [this] { return std::make_unique<HomeView>(context); });
}

TEST_F(HomeViewsTest, StatisticsWindowAndThemesPage) {
    const auto [demoLight, demoDark] = renderLightAndDark(
        "stats-demo", [this] { return std::make_unique<StatsView>(StatsSummary::demo(now)); }, {640, 560});
    // In the app's appearance, as the home window it opens beside: dark over a dark home window.
    EXPECT_GT(averageLightness(demoLight), 200);
    EXPECT_LT(averageLightness(demoDark), 80);
    renderLightAndDark("stats-empty",
                       [this] { return std::make_unique<StatsView>(StatsSummary::current({}, usage, now)); },
                       {640, 560});

    settings.setSavedThemes({UserTheme::presets().at(0), UserTheme::presets().at(2)});
    renderLightAndDark("appearance", [this] { return std::make_unique<AppearanceTab>(settings); },
                       {760, 1000});
}

} // namespace
} // namespace talvoren
