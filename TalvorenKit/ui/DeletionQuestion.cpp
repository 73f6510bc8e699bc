#include "ui/DeletionQuestion.h"

#include <QPushButton>

namespace talvoren {

DeletionQuestion::DeletionQuestion(const QString& text, const QString& informative,
                                   const QString& deleteLabel, QWidget* parent, Icon icon)
    : QMessageBox(icon, text, text, Cancel, parent), m_delete(addButton(deleteLabel, DestructiveRole)) {
    if (!informative.isEmpty()) setInformativeText(informative);
    // A destructive button is never the default: Return must not delete.
    m_delete->setAutoDefault(false);
    setDefaultButton(Cancel);
    setEscapeButton(Cancel);
}

bool DeletionQuestion::confirmed() const {
    return clickedButton() == m_delete;
}

} // namespace talvoren
