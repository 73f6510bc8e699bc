/*
 * Builds the real brief card and meeting offer widgets, renders each in a light and a dark
 * palette, then reads labels back as text and clicks buttons found by object name. The brief card
 * tests hand the card one fixed instant as its current time, so phrases such as "in 3 min" come
 * out the same on every run. The same widget is painted in both appearances, so its colours have
 * to follow a palette change made after construction. A QApplication must exist before these tests
 * run, as with all QWidgets.
 */
#include "meetings/BriefCard.h"

#include "meetings/MeetingDetector.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Event times are offsets from this instant: addSecs(150) starts a meeting at 10:02:30 UTC.
const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

// Blank labels are skipped, but visibility is not checked, so a hidden label that still has text
// is listed. The order is that of findChildren, which matters where a test compares the whole
// list.
QStringList texts(const QWidget& widget) {
    QStringList out;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (!label->text().isEmpty()) out << label->text();
    return out;
}

// Only Window and WindowText are replaced; other roles, ButtonText among them, keep what the
// widget already had. The colour tests below depend on that difference.
void setDark(QWidget& widget, bool dark) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x1E1E1E) : QColor(0xF2F2F2));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    widget.setPalette(palette);
}

// Renders to $TALVOREN_VIEW_DIR when set, for looking at the card in both appearances.
QImage render(QWidget& widget, bool dark, const QString& name) {
    setDark(widget, dark);
    widget.adjustSize();
    // grab() paints the widget without showing it. The image is measured in device pixels, so size
    // checks divide by devicePixelRatio() to get back to layout units.
    const QImage image = widget.grab().toImage();
    const QString out = qEnvironmentVariable("TALVOREN_VIEW_DIR");
    // The directory must already exist, since QImage::save does not create it. A dark "brief-card"
    // becomes brief-card-dark.png.
    if (!out.isEmpty()) image.save(QDir(out).filePath(name + (dark ? "-dark.png" : "-light.png")));
    return image;
}

TEST(BriefCardView, FullCardWithLastTimeAndOpenItems) {
    const CalendarMeeting event{"e-1",
                                "Weekly sync",
                                now.addSecs(150),
                                now.addSecs(1950),
                                {"Ana Lopez", "Sam River", "Jo Park", "Lee Chen"},
                                true};
    MeetingBrief brief;
    brief.lastMeeting = MeetingBrief::Last{"m1", "Weekly sync", now.addDays(-7),
                                           "We chose the blue plan. Launch moves to May."};
    brief.open = {{"Send the budget", "Sam", "next Friday"}, {"Book the rooms", "You", ""}};
    // Declared before the card because its callbacks hold references to these counters.
    int started = 0, dismissed = 0;
    BriefCard card(
        event, brief, [&] { ++started; }, [&] { ++dismissed; }, false, now);
    for (const bool dark : {false, true}) {
        const QImage image = render(card, dark, "brief-card");
        EXPECT_EQ(image.width() / image.devicePixelRatio(), 380);
        // The card's own fill in the middle of its top edge area.
        const QColor fill = image.pixelColor(image.width() / 2, 4);
        // Neither fill equals the window colour set by setDark (0x1E1E1E or 0xF2F2F2), so a card
        // that merely let the window show through would fail here.
        EXPECT_EQ(fill.rgb(), dark ? QColor(0x131D1B).rgb() : QColor(0xFFFFFF).rgb());
    }
    const QStringList shown = texts(card);
    EXPECT_TRUE(shown.contains("Weekly sync"));
    // The start is 150 s away, 2.5 minutes, and reads as 3. Of the four attendees three are named
    // and the fourth is counted as +1.
    EXPECT_TRUE(shown.contains("in 3 min · with Ana Lopez, Sam River, Jo Park +1"));
    EXPECT_TRUE(shown.contains("We chose the blue plan. Launch moves to May."));
    EXPECT_TRUE(shown.contains("Still open"));
    EXPECT_TRUE(shown.contains("<b>Sam</b>: Send the budget (next Friday)"));
    // An empty due date leaves out the parentheses altogether. contains() on a list compares whole
    // labels, so nothing may follow the text.
    EXPECT_TRUE(shown.contains("<b>You</b>: Book the rooms"));
    // Joining the labels makes this a search for the phrase inside any of them, not for a label
    // equal to it.
    EXPECT_FALSE(shown.join('\n').contains("First meeting"));
    card.findChild<QPushButton*>("takeNotes")->click();
    card.findChild<QPushButton*>("close")->click();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(dismissed, 1);
}

TEST(BriefCardView, FirstMeetingAndCompactForms) {
    const CalendarMeeting event{"e-2", "Intro with Acme", now.addSecs(-300), now.addSecs(1500), {}, true};
    BriefCard first(event, {}, {}, {}, false, now);
    render(first, false, "brief-card-first");
    render(first, true, "brief-card-first");
    EXPECT_TRUE(
        texts(first).contains("First meeting with them in Talvoren. Notes will be named after this event."));
    // The start lies 300 s in the past. With no attendees the label ends after the time, with no
    // "with" part.
    EXPECT_TRUE(texts(first).contains("started 5 min ago"));
    // Buttons exist only for callbacks that were given: this card received {} for both, so neither
    // may be created.
    EXPECT_FALSE(first.findChild<QPushButton*>("takeNotes"));
    EXPECT_FALSE(first.findChild<QPushButton*>("close"));

    BriefCard compact(
        event, {}, [] {}, {}, true, now);
    // The full card renders 380 wide; the compact one has to accept the width it is given.
    // resize() is bounded by a widget's maximum size, so a fixed width would show up in the next
    // check.
    compact.resize(520, compact.sizeHint().height());
    EXPECT_EQ(compact.width(), 520);
    // The brief is as empty as the one given to the first card, yet the compact form leaves the
    // first-meeting text out.
    EXPECT_FALSE(texts(compact).join('\n').contains("First meeting"));
    EXPECT_TRUE(compact.findChild<QPushButton*>("takeNotes"));
    // The compact card gives the start time alone, in hours and minutes, whatever the locale.
    const QString when = compact.findChild<QLabel*>("when")->text();
    // Accepts forms such as 9:55 or 9:55 AM and rejects the relative "started 5 min ago" of the
    // full card.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}( [AP]M)?$")).match(when).hasMatch())
        << when.toStdString();
}

TEST(MeetingOfferView, TitleSubtitleAndButtons) {
    int starts = 0, dismisses = 0, nevers = 0;
    MeetingOffer offer(
        "Zoom call detected", [&] { ++starts; }, [&] { ++dismisses; }, [&] { ++nevers; });
    for (const bool dark : {false, true}) {
        const QImage image = render(offer, dark, "meeting-offer");
        EXPECT_EQ(image.width() / image.devicePixelRatio(), 340);
        EXPECT_EQ(image.height() / image.devicePixelRatio(), 104);
    }
    // An exact comparison: any further label with text, or a different order, fails.
    EXPECT_EQ(texts(offer), (QStringList{"Zoom call detected", "Take notes with who said what?"}));
    for (const char* name : {"start", "notNow", "never"})
        offer.findChild<QPushButton*>(name)->click();
    EXPECT_EQ(starts + dismisses + nevers, 3);
    EXPECT_EQ(offer.findChild<QPushButton*>("start")->text(), "Start notes");
    EXPECT_EQ(offer.findChild<QPushButton*>("notNow")->text(), "Not now");
    EXPECT_EQ(offer.findChild<QPushButton*>("never")->text(), "Don't offer again");
}

// A long calendar title ends in "…" inside the card and is read whole from its tooltip and by a
// screen reader; "Don't offer again" is drawn in the secondary colour, as its text says it is.
TEST(MeetingOfferView, ALongTitleIsShortenedAndTheRefusalIsSecondary) {
    const QString title = QStringLiteral(
        "Quarterly planning review with the product, design and customer success teams (EMEA)");
    MeetingOffer offer(
        title, [] {}, [] {}, [] {});
    // One offer goes through both appearances, so the shortened title and the button colour must
    // hold after a palette change too.
    for (const bool dark : {false, true}) {
        render(offer, dark, "meeting-offer-long-title");
        auto* heading = offer.findChild<QLabel*>("title");
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(heading->text().endsWith(QChar(0x2026))) << heading->text().toStdString();
        // Measured with the label's own font, so the shortened text must really fit and not be
        // clipped after the ellipsis.
        EXPECT_LE(heading->fontMetrics().horizontalAdvance(heading->text()), heading->width());
        // QRect::right() is left + width - 1, so in an offer 340 wide the heading's last pixel
        // column may be 326 at most.
        EXPECT_LE(heading->geometry().right(), offer.width() - 14);
        EXPECT_EQ(heading->toolTip(), title);
        EXPECT_EQ(heading->accessibleName(), title);
        auto* never = offer.findChild<QPushButton*>("never");
        EXPECT_EQ(never->palette().color(QPalette::ButtonText), never->palette().color(QPalette::WindowText))
            << "dark " << dark;
        EXPECT_NE(never->palette().color(QPalette::ButtonText), offer.palette().color(QPalette::ButtonText))
            << "dark " << dark;
    }
}

} // namespace
} // namespace talvoren
