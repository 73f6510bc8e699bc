#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace talvoren::SettingsForm {

// One section of a grouped form: an optional header, a rounded card holding the rows, and an
// optional footer of explanatory text.
class Section : public QWidget {
public:
    Section(const QString& header, const QString& footer, QWidget* parent = nullptr);
    // Adds a row to the card; a thin rule separates it from the row above.
    void addRow(QWidget* row);
    void addRow(QLayout* row);
    QWidget* card() const { return m_card; }

private:
    QWidget* m_card;
    QVBoxLayout* m_rows;
};

// A form page: sections stacked top to bottom, 20 points apart, on the window background.
QVBoxLayout* page(QWidget* owner);

// A switch whose label is a title over a subtitle in small secondary text.
QWidget* titledSwitch(QCheckBox* toggle, const QString& title, const QString& subtitle);
// Binds a switch to a setting: it shows `read()` now and after every `changed` signal, and a
// click calls `write`.
template <typename Object, typename Signal>
void bind(QCheckBox* toggle, Object* object, Signal changed, std::function<bool()> read,
          std::function<void(bool)> write) {
    toggle->setChecked(read());
    QObject::connect(object, changed, toggle, [toggle, read] { toggle->setChecked(read()); });
    QObject::connect(toggle, &QCheckBox::clicked, toggle, [write](bool on) { write(on); });
}
// A line with a label on the left and the content on the right.
QWidget* labelled(const QString& label, QWidget* content);
QWidget* labelled(QWidget* label, QWidget* content);
// A title over a caption in secondary text, the label of rows that need an explanation.
QWidget* titleAndCaption(const QString& title, const QString& caption);
// Word-wrapped text in the caption size and the secondary colour.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// Word-wrapped text in the secondary colour at body size.
QLabel* secondary(const QString& text, QWidget* parent = nullptr);
// Caption-size red text for a row's own error; hidden while empty.
QLabel* errorCaption(QWidget* parent = nullptr);
void showError(QLabel* label, const QString& text);
// A button drawn as a link.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);
// Empties a layout, nested layouts included; its widgets are hidden and deleted later.
void clear(QLayout* layout);

} // namespace talvoren::SettingsForm
