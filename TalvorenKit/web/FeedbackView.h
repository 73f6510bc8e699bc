#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace talvoren {

class FeedbackForm;

// The feedback window's content: the form, then the thank-you note once the message arrived.
// Always drawn in the light scheme over the brand backdrop.
class FeedbackView : public QWidget {
    Q_OBJECT

public:
    // `form` is borrowed; `onClose` closes the window (Cancel and Close).
    FeedbackView(FeedbackForm& form, std::function<void()> onClose, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    FeedbackForm& m_form;
    std::function<void()> m_onClose;
    QStackedWidget* m_pages = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QLineEdit* m_email = nullptr;
    QCheckBox* m_details = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_send = nullptr;
};

} // namespace talvoren
