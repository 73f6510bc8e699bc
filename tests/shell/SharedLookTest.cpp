/*
 * Shows plain Qt widgets under the application's shared look and checks how they behave and how
 * they are drawn. Each test builds its widgets, shows or polishes them so that Qt lays them out
 * and styles them, and then reads back values, properties or grabbed pixels. Page and wheel set up
 * the scrolling test, while difference boils two grabs down to one number for the contrast test.
 */
#include "settings/AppAppearance.h"
#include "ui/SettingsKit.h"
#include "shell/StatusMenu.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Positive steps turn the wheel down: one step is an angle delta of -120, a single notch, which
// scrolls a page down or moves a combo box to its next entry. sendEvent delivers before it
// returns, so callers can check the result at once.
void wheel(QWidget* target, int steps) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// A page taller than its scroll area with a control of each kind the wheel turns.
struct Page {
    QScrollArea area;
    // The scroll area owns the content once setWidget is called, and the content owns the controls
    // through its layout, so destroying area frees them all.
    QWidget* content = new QWidget;
    QComboBox* combo = new QComboBox;
    QSlider* slider = new QSlider(Qt::Horizontal);
    QSpinBox* spin = new QSpinBox;

    Page() {
        combo->addItems({"Show it", "Bottom of the screen", "Top of the screen"});
        slider->setRange(0, 100);
        // Halfway through the range, so a turn in either direction would show as a changed value.
        slider->setValue(50);
        spin->setRange(0, 100);
        spin->setValue(50);
        auto* column = new QVBoxLayout(content);
        for (QWidget* w : std::initializer_list<QWidget*>{combo, slider, spin})
            column->addWidget(w);
        // A resizable scroll area would otherwise fit the content to its 200 pixel height and
        // leave the scroll bar nothing to move.
        content->setMinimumHeight(3000);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
        // Lets the show and layout events run, so the scroll bar has its range before the first
        // wheel event.
        QApplication::processEvents();
    }
    std::tuple<int, int, int> values() const {
        return {combo->currentIndex(), slider->value(), spin->value()};
    }
};

TEST(SharedLook, TheWheelScrollsThePageOverControlsThatAreNotFocused) {
    Page page;
    // Nothing is focused yet, as on a page the user has only scrolled.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const auto before = page.values();
    for (QWidget* control : std::initializer_list<QWidget*>{page.combo, page.slider, page.spin}) {
        // Read anew for each control, because the page stays scrolled from the one before.
        const int scrolled = page.area.verticalScrollBar()->value();
        wheel(control, 1);
        EXPECT_EQ(page.values(), before) << control->metaObject()->className();
        EXPECT_GT(page.area.verticalScrollBar()->value(), scrolled) << control->metaObject()->className();
        // Clicking or the wheel does not give the focus: only the keyboard or a click.
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << control->metaObject()->className();
    }

    // Focused, a control turns with the wheel as before.
    QApplication::setActiveWindow(&page.area);
    page.combo->setFocus();
    // The unfocused checks have already run by now, so the skip leaves out just the focused half.
    if (!page.combo->hasFocus()) GTEST_SKIP() << "no focus on this platform";
    wheel(page.combo, 1);
    EXPECT_EQ(page.combo->currentIndex(), 1);
}

TEST(SharedLook, LabelsShowTextAsTypedUnlessAViewAsksForRichText) {
    const QString tagged = "<b>Bold</b> <font color=red>Red</font>";
    QWidget host;
    // A new QLabel has Qt::AutoText, which would take these tags for rich text, so the PlainText
    // expected below has to come from the shared look.
    auto* plain = new QLabel(tagged, &host);
    auto* rich = new QLabel(&host);
    rich->setTextFormat(Qt::RichText);
    rich->setText("<b>meant</b>");
    auto* column = new QVBoxLayout(&host);
    column->addWidget(plain);
    column->addWidget(rich);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_EQ(rich->textFormat(), Qt::RichText);
    // Shown as typed, the tags take room: wider than the rich rendering of the same text.
    QLabel asRich(tagged);
    asRich.setTextFormat(Qt::RichText);
    EXPECT_GT(plain->sizeHint().width(), asRich.sizeHint().width());
}

TEST(SharedLook, MenusShowTheirTooltipsAndAmpersandsOfOutsideTitles) {
    QMenu menu;
    StatusMenu::Entry entry;
    entry.title = "R&D sync";
    entry.toolTip = "Click to copy";
    StatusMenu::fill(menu, {entry}, [](const QString&, const QVariant&) {});
    EXPECT_TRUE(menu.toolTipsVisible());
    ASSERT_EQ(menu.actions().size(), 1);
    // A single ampersand in an action's text marks a mnemonic, so it is doubled to be shown;
    // iconText, derived from the text, has it single again.
    EXPECT_EQ(menu.actions().first()->text(), "R&&D sync");
    EXPECT_EQ(menu.actions().first()->iconText(), "R&D sync");

    // This menu never passes through StatusMenu::fill: polishing alone has to turn its tooltips
    // on, which QMenu leaves off by default.
    QMenu other;
    other.ensurePolished();
    EXPECT_TRUE(other.toolTipsVisible());
    // Every ampersand is doubled, even in a pair that looks escaped already: two become four.
    EXPECT_EQ(ViewStyle::menuText("Q&A && more"), "Q&&A &&&& more");
}

// The mean colour difference of two equal-sized images.
int difference(const QImage& a, const QImage& b) {
    qint64 sum = 0, count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x, ++count) {
            // The three channel differences are added, not averaged, so a pixel counts from 0 to
            // 765; 20 in each channel makes 60.
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum +=
                std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    // Images without pixels give 0, which fails a "greater than" check instead of dividing by
    // zero.
    return count ? int(sum / count) : 0;
}

TEST(SharedLook, TheChosenSegmentAndCheckBoxesReadInBothAppearances) {
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        apply(look);
        SettingsKit::SegmentedPicker picker;
        picker.setSegments({"General", "Meetings"});
        picker.setCurrent(0);
        picker.resize(320, 30);
        picker.show();
        QApplication::processEvents();
        const QImage chosen = picker.button(0)->grab().toImage();
        const QImage other = picker.button(1)->grab().toImage();
        // The mean is cut to a whole number: 20 per channel gives 60 and fails, 21 gives 63 and
        // passes.
        EXPECT_GT(difference(chosen, other), 60) << int(look);

        QCheckBox box("Live captions");
        box.adjustSize();
        box.show();
        QApplication::processEvents();
        const QImage drawn = box.grab().toImage();
        if (qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR"))
            drawn.save(qEnvironmentVariable("TALVOREN_VIEW_DIR") +
                       QStringLiteral("/checkbox-%1.png").arg(int(look)));
        const QColor window = box.palette().color(QPalette::Window);
        // The box's outline stands out from the window around it.
        int strongest = 0;
        // The style's own indicator size sets the square searched in the top left corner, with
        // four pixels to spare.
        const int size = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
        for (int y = 0; y < std::min(size + 4, drawn.height()); ++y)
            for (int x = 0; x < size + 4; ++x)
                strongest =
                    std::max(strongest, std::abs(drawn.pixelColor(x, y).lightness() - window.lightness()));
        // The largest difference counts, so one pixel is enough: against a window lightness of
        // 240, one of 189 passes with 51.
        EXPECT_GT(strongest, 50) << int(look);
    }
    // EXPECT failures don't leave the test, so the light appearance is put back for later tests
    // even then.
    apply(AppAppearance::light);
}

} // namespace
} // namespace talvoren
