#include "ui/DeletionQuestion.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace talvoren {

DeletionQuestion::DeletionQuestion(const QString& text, const QString& informative,
                                   const QString& deleteLabel, QWidget* parent, Icon icon)
    : QMessageBox(icon, text, text, Cancel, parent), m_delete(addButton(deleteLabel, DestructiveRole)) {
    if (!informative.isEmpty()) setInformativeText(informative);
    // A destructive button is never the default: Return must not delete.
    m_delete->setAutoDefault(false);
    setDefaultButton(Cancel);
    setEscapeButton(Cancel);
    // The box is as narrow as its words, and the window manager shortens a title wider than its
    // bar ("Delet… story?"): keep room for the title beside the bar's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addItem(new QSpacerItem(widthForTitle(text), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    m_delete->setEnabled(false);
    m_reading.setSingleShot(true);
    m_reading.setInterval(readingTime);
    connect(&m_reading, &QTimer::timeout, this, [this] { m_delete->setEnabled(true); });
}

bool DeletionQuestion::event(QEvent* event) {
    // Counted from the first paint: a question shown on a busy machine may reach the screen late.
    if (event->type() == QEvent::Paint && !m_delete->isEnabled() && !m_reading.isActive()) m_reading.start();
    return QMessageBox::event(event);
}

int DeletionQuestion::widthForTitle(const QString& title) {
    return std::max(320, QFontMetrics(QApplication::font()).horizontalAdvance(title) * 3 / 2 + 200);
}

bool DeletionQuestion::confirmed() const {
    return clickedButton() == m_delete;
}

} // namespace talvoren
