#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <utility>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace talvoren {

class AppSettings;

// The building blocks every settings page is made of: a grouped form of sections, each a card of
// rows under a heading with an optional footer; labelled rows, titled switches, notes and the
// bindings that tie a control to one setting of `AppSettings`. Controls never keep a value of
// their own: they write through the setting's setter and redraw from its change signal.
//
// Main thread. Every widget here is parented; nothing needs deleting by hand.
namespace SettingsKit {

// One section of a form: the heading above a rounded card holding the rows, then the footer.
class Section final : public QWidget {
    Q_OBJECT
public:
    explicit Section(const QString& heading, QWidget* parent = nullptr);

    QString heading() const { return m_heading; }
    // A widget shown at the trailing end of the heading line (for example a badge).
    void setHeaderAccessory(QWidget* accessory);
    // Appends a row; rows separated by a faint line. Returns the row for chaining.
    QWidget* addRow(QWidget* row);
    void setFooter(const QString& text);
    QLabel* headingLabel() const { return m_headingLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restripe();

    QString m_heading;
    QLabel* m_headingLabel;
    QWidget* m_headerLine;
    QFrame* m_card;
    QVBoxLayout* m_rows;
    QLabel* m_footer = nullptr;
    QList<QWidget*> m_rowWidgets;
    QList<QWidget*> m_separators;
};

// A scrolling page of sections, one under another.
class Form final : public QScrollArea {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    Section* addSection(const QString& heading);
    // Adds a widget between sections that is not a card (rare: a page's own header).
    void addWidget(QWidget* widget);
    // The section with this heading, or null.
    Section* section(const QString& heading) const;
    // Brings the section with this heading to the top, else the row with this label; false when
    // there is neither.
    bool scrollToSection(const QString& heading);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bringUpWanted();
    QWidget* m_content;
    QVBoxLayout* m_layout;
    QList<Section*> m_sections;
    // What scrollToSection asked for, until the form shows with its full scroll range.
    QPointer<QWidget> m_wanted;
    QPointer<QWidget> m_focusWanted; // the stop to focus once the form shows
    int m_wantedAbove = 0;
    QTimer m_letGo;
};

// A row: the label on the leading side, the control on the trailing side.
QWidget* labeledRow(const QString& label, QWidget* control);
// A row of its widgets side by side, `spacing` apart; a null entry is a flexible space.
QWidget* hRow(const QList<QWidget*>& widgets, int spacing = 8);
// Title over a small secondary second line, 2 apart, leading-aligned.
QWidget* twoLineLabel(const QString& title, const QString& subtitle, QLabel** subtitleLabel = nullptr);
// Explanatory text: callout size, secondary colour, wrapping.
QLabel* note(const QString& text);
// An action's own error under its control: red caption text, wrapping, hidden while empty.
QLabel* errorCaption();
// Text in the secondary colour, one line.
QLabel* secondaryText(const QString& text = {});
// Recolours a label (secondary, green, red …) so it follows the palette on restyling.
void setTextColor(QLabel* label, const QColor& color);

// The settings pages' status symbols ("xmark.circle.fill", "key", "key.fill", "hourglass",
// "lock.shield.fill"), drawn here; any other name as the shell's symbols draw it.
QPixmap symbol(const QString& name, int size, const QColor& color, qreal devicePixelRatio);

// A switch with a title line and, when given, a secondary second line.
QCheckBox* toggle(const QString& title);
QWidget* titledToggle(const QString& title, const QString& subtitle, QCheckBox** box,
                      QLabel** subtitleLabel = nullptr);

// A pop-up picker of (value, label) choices.
QComboBox* picker(const QList<std::pair<QVariant, QString>>& choices);
// Selects the choice holding `value`; false (and nothing selected) when none does.
bool selectValue(QComboBox* box, const QVariant& value);

// A row of exclusive segments, like a segmented control.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    void setSegments(const QStringList& titles);
    QStringList segments() const;
    int current() const { return m_current; }
    // Selects without emitting `activated`; -1 selects nothing.
    void setCurrent(int index);
    QAbstractButton* button(int index) const;

Q_SIGNALS:
    // The user picked a segment.
    void activated(int index);

private:
    QButtonGroup* m_group;
    QList<QAbstractButton*> m_buttons;
    int m_current = -1;
};

// --- Bindings. Each writes the setting on user input and follows its change signal. ---

void bindToggle(QCheckBox* box, AppSettings& settings, bool (AppSettings::*get)() const,
                void (AppSettings::*set)(bool), void (AppSettings::*changed)());

void bindText(QLineEdit* field, AppSettings& settings, QString (AppSettings::*get)() const,
              void (AppSettings::*set)(const QString&), void (AppSettings::*changed)());

// Runs `refresh` now and after each emission of `changed`, for as long as `context` lives.
void follow(QObject* context, AppSettings& settings, void (AppSettings::*changed)(),
            const std::function<void()>& refresh);

// A picker over an enumeration setting: (value, label) choices in order; the box follows the
// setting and writes it when the user picks.
template <typename E>
QComboBox* enumPicker(AppSettings& settings, const QList<std::pair<E, QString>>& choices,
                      E (AppSettings::*get)() const, void (AppSettings::*set)(E),
                      void (AppSettings::*changed)()) {
    QList<std::pair<QVariant, QString>> items;
    for (const auto& [value, label] : choices)
        items.append({QVariant(int(value)), label});
    QComboBox* box = picker(items);
    follow(box, settings, changed, [box, &settings, get] { selectValue(box, int((settings.*get)())); });
    QObject::connect(box, &QComboBox::activated, box,
                     [box, &settings, set](int index) { (settings.*set)(E(box->itemData(index).toInt())); });
    return box;
}

} // namespace SettingsKit

} // namespace talvoren
