#pragma once

#include <QMessageBox>

class QPushButton;

namespace talvoren {

// The question asked before something is deleted for good. Cancel is the default and the Escape
// button, and holds the focus: Return, Enter and Escape keep everything, and only a deliberate
// choice of the destructive button deletes.
class DeletionQuestion : public QMessageBox {
public:
    DeletionQuestion(const QString& text, const QString& informative, const QString& deleteLabel,
                     QWidget* parent = nullptr, Icon icon = NoIcon);

    QPushButton* deleteButton() const { return m_delete; }
    // Whether the dialog ended with the destructive button.
    bool confirmed() const;
    // The width that shows the window title whole in the title bar.
    static int widthForTitle(const QString& title);

private:
    QPushButton* m_delete;
};

} // namespace talvoren
