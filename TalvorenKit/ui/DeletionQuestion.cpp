#include "ui/DeletionQuestion.h"

#include "platform/Questions.h"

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
    Questions::keepTitleWhole(*this, text);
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
    return Questions::widthForTitle(title);
}

bool DeletionQuestion::confirmed() const {
    return clickedButton() == m_delete;
}

} // namespace talvoren
