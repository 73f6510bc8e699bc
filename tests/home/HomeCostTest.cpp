// What the home window redraws and rebuilds while it stays open: the waves repaint only the thin
// bands their edges cross, look the same frame by frame as drawn at once, and hold still with
// reduce motion; cards and labels repainted in bands look as drawn whole; the Meetings list
// builds its cards as they come into view and keeps every card whose meeting did not change.
#include "HomeFixture.h"

#include "home/HomeView.h"
#include "home/MeetingCard.h"
#include "home/MeetingsPage.h"
#include "support/PaintRecorder.h"
#include "support/WaitFor.h"
#include "support/WaveFrames.h"
#include "ui/HomeKit.h"
#include "ui/Motion.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace talvoren {
namespace {

using testing::area;
using testing::PaintRecorder;
using testing::worstDifference;

// Sizes `host` and gives it a white window ground, as under the home window's light pages: the
// waves' tint shows plainly on it. Returns the palette, for drawings to compare with.
QPalette whiteHost(QWidget& host, QSize size) {
    host.resize(size);
    QPalette light = host.palette();
    light.setColor(QPalette::Window, Qt::white);
    host.setPalette(light);
    host.setAutoFillBackground(true);
    return light;
}

class HomeCostTest : public testing::HomeFixture {
protected:
    Motion::Environment saved = Motion::environment();
    bool reduce = false;
    int flash = QApplication::cursorFlashTime();

    HomeCostTest() {
        Motion::environment().reduceMotion = [this] { return reduce; };
        QApplication::setCursorFlashTime(0); // a blinking caret would repaint on its own
    }
    ~HomeCostTest() override {
        Motion::environment() = saved;
        QApplication::setCursorFlashTime(flash);
    }

    Meeting meeting(int i) const {
        Meeting m;
        m.id = QStringLiteral("2026-11-%1").arg(i, 4, 10, QLatin1Char('0'));
        m.title = QStringLiteral("Meeting %1 %2").arg(i).arg(i % 3 == 0 ? "pricing" : "roadmap");
        m.date = now.addSecs(-3600 * i);
        m.duration = 600;
        m.status = Meeting::Status::ready;
        m.notes = QStringLiteral("## Summary\nWe talked about item %1 at length today.").arg(i);
        return m;
    }
};

TEST_F(HomeCostTest, IdleHomeWindowRepaintsOnlyWhereTheWavesMove) {
    fill();
    for (const HomePage page : {HomePage::home, HomePage::meetings, HomePage::history}) {
        router.setPage(page);
        HomeView view(context);
        view.show();
        ASSERT_TRUE(testing::waitFor([&] { return view.isVisible(); }));
        QCoreApplication::processEvents();
        auto* waves = view.findChild<WaveBackdrop*>(QStringLiteral("waves"));
        ASSERT_TRUE(waves);
        ASSERT_TRUE(waves->isAnimating());
        PaintRecorder recorder(view);
        // The page's own entrance (fades, figures counting up) ends first; the clock of the
        // waves stands still meanwhile, so they paint nothing.
        ASSERT_TRUE(recorder.settles(300))
            << toRaw(page).toStdString() << ": the idle window kept painting with the waves still";
        const QRect content(waves->mapTo(&view, QPoint()), waves->size());
        ASSERT_TRUE(testing::stepToABandFrame(*waves, now, [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QCoreApplication::processEvents();
        })) << toRaw(page).toStdString() << ": the waves never moved";
        recorder.take();
        qint64 painted = 0;
        for (int frame = 0; frame < 30; ++frame) {
            now = now.addMSecs(33);
            waves->advance();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QCoreApplication::processEvents();
            const QRegion allowed = waves->lastFrameRegion().translated(content.topLeft());
            const std::string names = recorder.names();
            const QRegion seen = recorder.take();
            EXPECT_TRUE(seen.subtracted(allowed).isEmpty())
                << toRaw(page).toStdString() << " frame " << frame << ": painted outside the waves' bands by "
                << names;
            // The bands the edges cross are a small part of the area the waves lie in.
            EXPECT_LT(area(allowed), area(content) / 10) << toRaw(page).toStdString() << " frame " << frame;
            painted += area(seen);
        }
        EXPECT_GT(painted, 0) << toRaw(page).toStdString() << ": the waves never moved";
    }
}

TEST_F(HomeCostTest, WavesDrawnFrameByFrameLookLikeWavesDrawnAtOnce) {
    const struct {
        QSize size;
        int frames;
        int stepMs;
    } cases[] = {
        {{900, 720}, 60, 33},  // two seconds at the full rate
        {{768, 480}, 20, 100}, // a width of whole steps: the last point lies beyond the edge
        {{899, 640}, 5, 4000}, // long jumps, as after a stalled event loop
    };
    // A ground that differs across the area, as the onboarding window's backdrop does.
    const WaveBackdrop::Ground shaded = [](QPainter& p, const QRect& r) {
        QLinearGradient wash(r.topLeft(), r.bottomRight());
        wash.setColorAt(0, QColor(0xF3F8F6));
        wash.setColorAt(1, QColor(0xD8E8F8));
        p.fillRect(r, wash);
    };
    for (const bool grounded : {false, true})
        for (const auto& c : cases) {
            QWidget host;
            const QPalette light = whiteHost(host, c.size);
            WaveBackdrop waves(1, &host, context.now);
            waves.setGeometry(host.rect());
            // With a ground of its own the waves draw it in their layer, and nothing below paints.
            if (grounded) waves.setGround(shaded);
            host.show();
            ASSERT_TRUE(testing::waitFor([&] { return waves.isVisible(); }));
            QCoreApplication::processEvents();
            for (int i = 0; i < c.frames; ++i) {
                now = now.addMSecs(c.stepMs);
                waves.advance();
                QCoreApplication::processEvents();
            }
            // A last step far enough that it surely draws: a frame may wait for a visible move.
            now = now.addSecs(10);
            waves.advance();
            QCoreApplication::processEvents();
            const QImage stepped = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
            WaveBackdrop fresh(1, nullptr, context.now);
            fresh.setPalette(light);
            fresh.resize(c.size);
            QImage once(c.size, QImage::Format_RGB32);
            once.fill(Qt::white);
            if (grounded) {
                QPainter ground(&once);
                shaded(ground, once.rect());
            }
            fresh.render(&once, {}, {}, QWidget::DrawChildren);
            const int worst = worstDifference(stepped, once, once.rect());
            EXPECT_LE(worst, 1) << c.size.width() << "x" << c.size.height() << " every " << c.stepMs << " ms"
                                << (grounded ? " on a ground" : "");
            // The waves are there at all: the lower part is tinted, the top is not.
            const QRgb top = grounded ? stepped.pixel(c.size.width() / 2, 4) : QColor(Qt::white).rgb();
            EXPECT_NE(once.pixel(c.size.width() / 2, c.size.height() - 4), QColor(Qt::white).rgb());
            EXPECT_EQ(once.pixel(c.size.width() / 2, 4), top);
        }
}

TEST_F(HomeCostTest, WavesACardUncoversShowWhereTheEdgesAreNow) {
    // Frames leave the waves under a card alone; once the card goes or moves, what it covered
    // shows the edges where they are, not where they were when it came.
    for (const bool moved : {false, true}) {
        QWidget host;
        const QPalette light = whiteHost(host, QSize(900, 600));
        WaveBackdrop waves(1, &host, context.now);
        waves.setGeometry(host.rect());
        auto* card = new TalvCard(16, false, &host);
        card->setGeometry(200, 360, 400, 200); // across all three edges
        host.show();
        ASSERT_TRUE(testing::waitFor([&] { return card->isVisible(); }));
        QCoreApplication::processEvents();
        for (int i = 0; i < 30; ++i) {
            now = now.addMSecs(33);
            waves.advance();
            QCoreApplication::processEvents();
        }
        now = now.addSecs(10); // the edges move far while the card is there
        waves.advance();
        QCoreApplication::processEvents();
        if (moved)
            card->move(200, 20);
        else
            card->hide();
        QCoreApplication::processEvents();
        // The waves alone as drawn frame by frame, and as drawn at once.
        const auto drawn = [&](QWidget& view) {
            QImage image(host.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            view.render(&image);
            return image;
        };
        const auto atOnce = [&] {
            WaveBackdrop fresh(1, nullptr, context.now);
            fresh.setPalette(light);
            fresh.resize(host.size());
            return drawn(fresh);
        };
        const QRect uncovered(218, 361, 364, 198); // the card's body, away from its soft corners
        EXPECT_LE(worstDifference(drawn(waves), atOnce(), uncovered), 1) << (moved ? "moved" : "hidden");
        // And frames after it keep them so.
        for (int i = 0; i < 10; ++i) {
            now = now.addMSecs(33);
            waves.advance();
            QCoreApplication::processEvents();
        }
        now = now.addSecs(10);
        waves.advance();
        QCoreApplication::processEvents();
        const QRegion shown =
            card->isVisible() ? QRegion(host.rect()) - card->geometry() : QRegion(host.rect());
        EXPECT_LE(worstDifference(drawn(waves), atOnce(), shown), 1)
            << (moved ? "moved" : "hidden") << ", frames after";
    }
}

TEST_F(HomeCostTest, CardsAndLabelsRepaintedInBandsLookAsDrawnWhole) {
    // The waves repaint thin bands across cards and labels, which then draw from what they kept.
    for (const bool outlined : {false, true}) {
        // Taller than the strips a card is drawn in, so their joins are looked at too.
        QWidget host;
        testing::paintGround(host, QSize(420, 300), QColor(0xF8FBFA));
        auto* card = new TalvCard(16, true, &host);
        card->setGeometry(20, 20, 360, 240);
        card->setOutlined(outlined);
        auto* title =
            new TalvLabel(QStringLiteral("Roadmap & pricing review"), Talv::ink, ViewStyle::serif(20));
        auto* body =
            new TalvLabel(QStringLiteral("A longer line that wraps over more than one line in the card's "
                                         "narrow column, as notes do."),
                          Talv::muted, ViewStyle::body());
        body->setWordWrap(true);
        card->body()->addWidget(title);
        card->body()->addWidget(body);
        host.show();
        ASSERT_TRUE(testing::waitFor([&] { return card->isVisible(); }));
        QCoreApplication::processEvents();
        QImage whole(host.size(), QImage::Format_RGB32);
        host.render(&whole);
        QRegion bands;
        for (int y = 10; y < 290; y += 23)
            bands += QRect(0, y, 420, 7);
        bands += QRect(15, 15, 30, 30); // a corner
        // Within two levels: a card kept as an image is its 92 % fill in premultiplied alpha.
        for (int pass = 0; pass < 2; ++pass) { // drawn, then from what was kept
            QImage banded(host.size(), QImage::Format_RGB32);
            banded.fill(Qt::black);
            host.render(&banded, bands.boundingRect().topLeft(), bands);
            EXPECT_LE(worstDifference(whole, banded, bands), 2)
                << "outlined " << outlined << " pass " << pass;
        }
    }
    // A label draws its text as a plain label does, wrapped or not.
    for (const bool wrap : {false, true}) {
        TalvLabel ours(QStringLiteral("Hold your talk key anywhere and speak. What you say shows up here."),
                       Talv::muted, ViewStyle::body());
        QLabel plain(ours.text());
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(ours.font());
        plain.setPalette(ours.palette());
        for (QLabel* label : {static_cast<QLabel*>(&ours), &plain}) {
            label->setWordWrap(wrap);
            label->setAutoFillBackground(true);
            label->resize(wrap ? 260 : 620, wrap ? 80 : 30);
        }
        QImage a(ours.size(), QImage::Format_RGB32), b(plain.size(), QImage::Format_RGB32);
        ours.render(&a);
        plain.render(&b);
        EXPECT_LE(worstDifference(a, b, QRegion(a.rect())), 1) << "wrapped " << wrap;
        QImage ground(a.size(), a.format());
        ground.fill(a.pixel(a.width() - 1, a.height() - 1));
        EXPECT_NE(a, ground) << "no text drawn";
    }
}

// A page's scroll bar is drawn in strips, to keep its tall, thin gradients off Qt's worker threads:
// it looks as the platform's style draws it at once, its handle at either end and in between.
TEST_F(HomeCostTest, ATallScrollBarLooksAsThePlatformStyleDrawsIt) {
    auto* shared = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(shared) << "the app's own style is on";
    struct Bar final : QScrollBar {
        Bar() : QScrollBar(Qt::Vertical) {}
        QStyleOptionSlider option() const {
            QStyleOptionSlider o;
            initStyleOption(&o);
            o.subControls = QStyle::SC_All; // as the bar paints itself
            return o;
        }
    };
    for (const int value : {0, 37, 100}) {
        Bar bar;
        bar.setRange(0, 100);
        bar.setPageStep(30);
        bar.setValue(value);
        bar.resize(14, 600);
        const QStyleOptionSlider option = bar.option();
        for (const int ratio : {1, 2}) {
            const auto drawn = [&](const QStyle* style) {
                QImage image(bar.size() * ratio, QImage::Format_RGB32);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                QPainter p(&image);
                style->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, &bar);
                return image;
            };
            const QImage ours = drawn(shared), theirs = drawn(shared->baseStyle());
            QImage blank(ours.size(), ours.format());
            blank.fill(Qt::white);
            EXPECT_NE(ours, blank) << "nothing drawn";
            EXPECT_EQ(worstDifference(ours, theirs, QRegion(ours.rect())), 0)
                << "at " << value << ", ratio " << ratio;
        }
    }
}

TEST_F(HomeCostTest, ReduceMotionHoldsTheWaves) {
    reduce = true;
    HomeView view(context);
    view.show();
    ASSERT_TRUE(testing::waitFor([&] { return view.isVisible(); }));
    auto* waves = view.findChild<WaveBackdrop*>(QStringLiteral("waves"));
    EXPECT_FALSE(waves->isAnimating());
    reduce = false;
    view.hide();
    view.show();
    EXPECT_TRUE(waves->isAnimating());
    // Turned on while the window shows: the next frame stops the motion.
    reduce = true;
    waves->advance();
    EXPECT_FALSE(waves->isAnimating());
}

TEST_F(HomeCostTest, MeetingsSearchIgnoresCaseInTitlesAndNotesAndFollowsTheStore) {
    const struct {
        const char* title;
        const char* notes;
    } stored[] = {
        {"Über Pricing", "Plain notes"},
        {"Roadmap", "We discussed ÜBER-fast builds and PRICING"},
        {"Hiring", "Nothing here"},
        // Folding changes only the capitals A to Z of these notes: their dash and small é stay.
        {"Launch", "Ship — Café plans"},
    };
    for (int i = 0; i < 4; ++i) {
        Meeting m = meeting(i);
        m.title = QString::fromUtf8(stored[i].title);
        m.notes = QString::fromUtf8(stored[i].notes);
        store.save(m);
    }
    store.reload();
    MeetingsPage page(context);
    const struct {
        const char* query;
        qsizetype matches;
    } cases[] = {
        {"pricing", 2},       {"PRICING", 2},      {"über", 2},    {"ÜBER-F", 1}, {"über p", 1},
        {"hiring", 1},        {"nothing here", 1}, {"zebra", 0},   {"", 4},       {"ship — café", 1},
        {"SHIP — CAFÉ P", 1}, {"cafe", 0},         {"ship - ", 0},
    };
    for (const auto& c : cases) {
        page.searchField()->setText(QString::fromUtf8(c.query));
        QCoreApplication::processEvents();
        EXPECT_EQ(page.matchCount(), c.matches) << c.query;
    }
    // After a search, a meeting saved is found by the same search typed again.
    page.searchField()->setText(QStringLiteral("pricing"));
    Meeting added = meeting(7);
    added.title = QStringLiteral("Pricing review");
    store.save(added);
    ASSERT_TRUE(testing::waitFor([&] { return page.matchCount() == 3; }))
        << "the search kept what it found before the store changed";
}

TEST_F(HomeCostTest, MeetingsListBuildsCardsLazilyAndKeepsUnchangedOnes) {
    constexpr int total = 150;
    for (int i = 0; i < total; ++i)
        store.save(meeting(i));
    store.reload(); // newest first
    MeetingsPage page(context);
    page.resize(980, 640);
    EXPECT_EQ(page.matchCount(), total);
    const QList<MeetingCard*> first = page.cards();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 40) << "the list built cards nobody can see yet";

    QHash<QString, QPointer<MeetingCard>> built;
    const auto remember = [&] {
        for (MeetingCard* card : page.cards())
            built.insert(card->meetingId(), card);
    };
    // The ids whose cards were made anew since `remember`, among those shown.
    const auto rebuilt = [&] {
        QStringList ids;
        for (MeetingCard* card : page.cards())
            if (built.contains(card->meetingId()) && built.value(card->meetingId()) != card)
                ids << card->meetingId();
        return ids;
    };
    remember();

    Meeting renamed = meeting(1);
    renamed.title = QStringLiteral("Renamed");
    const struct {
        const char* step;
        std::function<void()> act;
        QStringList expectRebuilt;
    } steps[] = {
        {"typing a search", [&] { page.searchField()->setText(QStringLiteral("pric")); }, {}},
        {"typing on", [&] { page.searchField()->setText(QStringLiteral("pricing")); }, {}},
        {"clearing the search", [&] { page.searchField()->clear(); }, {}},
        {"selecting a meeting", [&] { router.setMeeting(meeting(3).id); }, {}},
        {"the recording state changing", [&] { Q_EMIT recording.changed(); }, {}},
        {"one meeting changing", [&] { store.save(renamed); }, {renamed.id}},
        {"the store reloading unchanged", [&] { store.reload(); }, {}},
    };
    for (const auto& s : steps) {
        s.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(rebuilt(), s.expectRebuilt) << s.step;
        remember();
    }
    for (MeetingCard* card : page.cards())
        EXPECT_EQ(card->isOutlined(), card->meetingId() == meeting(3).id) << card->meetingId().toStdString();
    page.searchField()->setText(QStringLiteral("pricing"));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.matchCount(), total / 3);
    page.searchField()->clear();

    // Scrolling down builds the next cards; the end of the list builds the last one.
    page.show();
    ASSERT_TRUE(testing::waitFor([&] { return page.isVisible(); }));
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_TRUE(testing::waitFor([&] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return page.cards().size() == total;
    }));
    EXPECT_EQ(page.cards().last()->meetingId(), meeting(total - 1).id);
    EXPECT_TRUE(rebuilt().isEmpty());
}

// The cards built for the screenful below the view come back with the key that empties the search,
// not a few a frame after it: the list is whole at once, and nothing is left for later turns to
// grow (each growth repaints the scroll bar).
TEST_F(HomeCostTest, EmptyingTheSearchBringsTheBuiltListBackAtOnce) {
    for (int i = 0; i < 150; ++i)
        store.save(meeting(i));
    store.reload();
    MeetingsPage page(context);
    page.resize(980, 640);
    page.show();
    auto* scroll = page.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    const auto screenfulBelow = [&] { return bar->maximum() - bar->value() > scroll->viewport()->height(); };
    ASSERT_TRUE(testing::waitFor(screenfulBelow)) << "the list never built a screenful below the view";
    page.searchField()->setText(QStringLiteral("pricing"));
    QCoreApplication::processEvents();
    page.searchField()->clear();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(screenfulBelow()) << page.cards().size() << " cards, the scroll bar at " << bar->value()
                                  << " of " << bar->maximum() << ", the view "
                                  << scroll->viewport()->height();
}

} // namespace
} // namespace talvoren
