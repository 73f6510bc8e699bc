/*
 * Small building blocks shared by the settings pages: forms, rows, switches tied to a setting,
 * growing text fields, error captions and link buttons. The functions keep no state of their own;
 * they build or adjust widgets and leave ownership to Qt parents and layouts.
 */
#include "settings-window/SettingsForm.h"

#include "ui/Layouts.h"
#include "ui/ViewStyle.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

#include <QVBoxLayout>

namespace talvoren::SettingsForm {

// The owner must not have a layout yet, since a widget accepts only one.
SettingsKit::Form* page(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsKit::Form(owner);
    column->addWidget(form);
    return form;
}

SettingsKit::Section* section(SettingsKit::Form* form, const QString& heading, const QString& footer) {
    SettingsKit::Section* s = form->addSection(heading);
    if (!footer.isEmpty()) s->setFooter(footer);
    return s;
}

// The holder takes over the layout but has no parent itself; the caller must place it somewhere.
QWidget* row(QLayout* layout) {
    auto* holder = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(layout);
    return holder;
}

// Leaves a row alone unless it is a box layout with at least two items. The label must be item 0
// and the space item 1.
void widen(QWidget* row) {
    auto* line = qobject_cast<QBoxLayout*>(row->layout());
    if (!line || line->count() < 2) return;
    // The label takes the free width instead of the flexible space after it.
    line->setStretch(0, 1);
    line->setStretch(1, 0);
}

QWidget* boundSwitch(AppSettings& settings, const QString& title, const QString& subtitle,
                     bool (AppSettings::*get)() const, void (AppSettings::*set)(bool),
                     void (AppSettings::*changed)(), QCheckBox** box) {
    QCheckBox* check = nullptr;
    QWidget* row = nullptr;
    if (subtitle.isEmpty()) {
        // The switch on the trailing side, as on the titled rows around it.
        check = new QCheckBox;
        // The box carries no text, so a screen reader needs the title from here.
        check->setAccessibleName(title);
        auto* label = new QLabel(title);
        label->setFont(ViewStyle::body());
        row = SettingsKit::hRow({label, nullptr, check}, 12);
        widen(row);
    } else {
        row = SettingsKit::titledToggle(title, subtitle, &check);
        widen(row);
    }
    // Both branches must have set check by now; the binding is the same for either look.
    SettingsKit::bindToggle(check, settings, get, set, changed);
    if (box) *box = check;
    return row;
}

// Needs least <= most, as std::clamp requires. With limits 2 and 6, nine lines count as 6; at 16
// pixels a line, a margin of 4 and a frame of 1, the height is 96 + 8 + 2 = 106.
void growBetween(QPlainTextEdit* edit, int least, int most) {
    const auto fit = [edit, least, most] {
        const int lineHeight = edit->fontMetrics().lineSpacing();
        int lines = 0;
        // Counts wrapped lines, not paragraphs. A block not laid out yet reports 0 lines and still
        // counts as one.
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(lines, least, most);
        const int frame = int(edit->document()->documentMargin() * 2) + edit->frameWidth() * 2;
        edit->setFixedHeight(lines * lineHeight + frame);
    };
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, fit);
    fit();
}

// A hidden label takes no room in its layout, so no gap stays where the error was.
void showError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, ViewStyle::accentInk(button));
    button->setPalette(p);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}

void clear(QLayout* layout) {
    clearLayout(layout);
}

} // namespace talvoren::SettingsForm
