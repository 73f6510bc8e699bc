#pragma once

#include <QMessageBox>
#include <QTimer>

#include <chrono>

class QPushButton;

namespace talvoren {

// The question asked before something is deleted for good. Cancel is the default and the Escape
// button, and holds the focus: Return, Enter and Escape keep everything, and only a deliberate
// choice of the destructive button deletes. That button takes no click until the question has
// been on the screen a moment, so a click meant for what stood there before, or made before the
// question could be read, never deletes.
class DeletionQuestion : public QMessageBox {
public:
    DeletionQuestion(const QString& text, const QString& informative, const QString& deleteLabel,
                     QWidget* parent = nullptr, Icon icon = NoIcon);

    QPushButton* deleteButton() const { return m_delete; }
    // Whether the dialog ended with the destructive button.
    bool confirmed() const;
    // The width that shows the window title whole in the title bar.
    static int widthForTitle(const QString& title);

    // How long the destructive button waits, from the question's first paint, before it takes a click.
    static constexpr std::chrono::milliseconds readingTime{600};

protected:
    bool event(QEvent* event) override;

private:
    QPushButton* m_delete;
    QTimer m_reading;
};

} // namespace talvoren
