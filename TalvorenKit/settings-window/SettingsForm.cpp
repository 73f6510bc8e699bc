#include "settings-window/SettingsForm.h"

#include "shell/ViewStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace talvoren::SettingsForm {

namespace {

// The grouped card: a rounded rectangle a shade off the window background.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor window = palette().color(QPalette::Window);
        const QColor fill = window.lightness() < 128 ? window.lighter(135) : window.lighter(104);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, fill);
        p.setPen(ViewStyle::withAlpha(ViewStyle::primary(this), 0.10));
        p.drawPath(path);
    }
};

} // namespace

Section::Section(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, this);
        title->setFont(ViewStyle::headline());
        title->setContentsMargins(8, 0, 0, 0);
        column->addWidget(title);
    }
    m_card = new Card(this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(12, 8, 12, 8);
    m_rows->setSpacing(8);
    column->addWidget(m_card);
    if (!footer.isEmpty()) {
        QLabel* note = caption(footer, this);
        note->setContentsMargins(8, 0, 8, 0);
        column->addWidget(note);
    }
}

void Section::addRow(QWidget* row) {
    if (m_rows->count() > 0) m_rows->addWidget(ViewStyle::divider(m_card));
    m_rows->addWidget(row);
}

void Section::addRow(QLayout* row) {
    auto* holder = new QWidget(m_card);
    row->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(row);
    addRow(holder);
}

QVBoxLayout* page(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(20);
    return column;
}

QWidget* titleAndCaption(const QString& title, const QString& text) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = new QLabel(title, box);
    label->setWordWrap(true);
    column->addWidget(label);
    if (!text.isEmpty()) column->addWidget(caption(text, box));
    return box;
}

QWidget* titledSwitch(QCheckBox* toggle, const QString& title, const QString& subtitle) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QWidget* label = titleAndCaption(title, subtitle);
    label->setParent(row);
    line->addWidget(label, 1);
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    line->addWidget(toggle, 0, Qt::AlignTop);
    return row;
}

QWidget* labelled(QWidget* label, QWidget* content) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    label->setParent(row);
    line->addWidget(label, 1);
    content->setParent(row);
    line->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QWidget* labelled(const QString& label, QWidget* content) {
    return labelled(new QLabel(label), content);
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ViewStyle::caption());
    ViewStyle::setSecondary(label);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    ViewStyle::setSecondary(label);
    return label;
}

QLabel* errorCaption(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setFont(ViewStyle::caption());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ViewStyle::red());
    label->setPalette(p);
    label->hide();
    return label;
}

void showError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, ViewStyle::accent(button));
    button->setPalette(p);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, since the widget may be the sender of the signal that led here.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace talvoren::SettingsForm
