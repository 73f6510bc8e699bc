#include "ui/SettingsKit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QScrollBar>

namespace talvoren {
namespace {

// Segments are one choice of several to a screen reader: radio buttons, the one showing selected,
// whether it was chosen in code or by the user.
TEST(SettingsKitSegmentedPicker, SegmentsReadAsChoicesWithTheOneShowingSelected) {
    SettingsKit::SegmentedPicker picker;
    picker.setSegments({QStringLiteral("General"), QStringLiteral("Meetings"), QStringLiteral("Advanced")});
    picker.setCurrent(0);
    const auto read = [&](int index) { return QAccessible::queryAccessibleInterface(picker.button(index)); };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(read(i));
        EXPECT_EQ(read(i)->role(), QAccessible::RadioButton) << i;
        EXPECT_EQ(read(i)->text(QAccessible::Name), picker.segments().at(i));
    }
    EXPECT_TRUE(read(0)->state().checked);
    EXPECT_FALSE(read(1)->state().checked);
    picker.button(2)->click();
    EXPECT_EQ(picker.current(), 2);
    EXPECT_FALSE(read(0)->state().checked);
    EXPECT_TRUE(read(2)->state().checked);
}

// A search entry names a section or a row inside one; either comes into view, near the top.
TEST(SettingsKitForm, ScrollingBringsUpASectionOrARowByItsName) {
    SettingsKit::Form form;
    for (int s = 0; s < 12; ++s) {
        SettingsKit::Section* section = form.addSection(QStringLiteral("Section %1").arg(s));
        for (int r = 0; r < 4; ++r)
            section->addRow(
                SettingsKit::labeledRow(QStringLiteral("Row %1.%2").arg(s).arg(r), new QCheckBox));
    }
    form.section(QStringLiteral("Section 4"))
        ->addRow(SettingsKit::labeledRow(QStringLiteral("Engine"), nullptr));
    form.section(QStringLiteral("Section 5"))
        ->addRow(SettingsKit::twoLineLabel(QStringLiteral("Hands-free"), QStringLiteral("Ends at a pause")));
    form.resize(600, 300);
    form.show();

    const auto top = [&](QWidget* w) { return w->mapTo(form.viewport(), QPoint(0, 0)).y(); };
    const struct {
        const char* name;
        bool found;
    } cases[] = {{"Section 3", true}, {"Engine", true}, {"Hands-free", true}, {"Nowhere", false}};
    for (const auto& c : cases) {
        form.verticalScrollBar()->setValue(0);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(form.scrollToSection(name), c.found) << c.name;
        if (!c.found) {
            EXPECT_EQ(form.verticalScrollBar()->value(), 0) << c.name;
            continue;
        }
        QWidget* target = form.section(name);
        if (!target) target = form.findChild<QWidget*>(QStringLiteral("row:") + name);
        if (!target)
            for (QLabel* label : form.findChildren<QLabel*>())
                if (label->text() == name) target = label;
        ASSERT_TRUE(target) << c.name;
        EXPECT_GE(top(target), 0) << c.name;
        EXPECT_LE(top(target) + target->height(), form.viewport()->height()) << c.name << " is cut";
        // A row comes up under its section's title, which stays in sight near the top.
        QWidget* shownFirst = target;
        for (QWidget* up = target; up && up != &form; up = up->parentWidget())
            if (auto* section = qobject_cast<SettingsKit::Section*>(up)) shownFirst = section;
        EXPECT_GE(top(shownFirst), 0) << c.name << ": its section's title is out of sight";
        EXPECT_LE(top(shownFirst), 24) << c.name << " is not near the top";
    }
}

// A form shows what it stands on (the home window's white card): it paints no ground of its own.
TEST(SettingsKitForm, AFormPaintsNoGroundOfItsOwn) {
    QWidget card;
    QPalette white = card.palette();
    white.setColor(QPalette::Window, Qt::white);
    card.setPalette(white);
    card.setAutoFillBackground(true);
    auto* form = new SettingsKit::Form(&card);
    QPalette grey = form->palette();
    grey.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    form->setPalette(grey);
    form->addSection(QStringLiteral("Names"));
    card.resize(400, 300);
    form->setGeometry(0, 0, 400, 300);
    EXPECT_FALSE(form->widget()->autoFillBackground());
    EXPECT_FALSE(form->viewport()->autoFillBackground());
    const QImage image = card.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 30, image.height() - 10), QColor(Qt::white));
}

} // namespace
} // namespace talvoren
