#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace talvoren {

// A short guided exercise: the user dictates three sample sentences into the box and sees what
// clean-up does with punctuation, self-corrections and lists. Each opening starts from the first.
class PracticeView : public QWidget {
    Q_OBJECT

public:
    struct Exercise {
        QString title;
        QString say;
        QString tip;
        std::function<bool(const QString&)> check;
    };
    static const std::vector<Exercise>& exercises();

    // `talkKeyLabel` names the key to hold, as the settings show it.
    explicit PracticeView(const QString& talkKeyLabel, QWidget* parent = nullptr);

    int step() const { return m_step; }
    QString text() const;
    void setText(const QString& text);
    // Skip and Next.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString m_talkKey;
    int m_step = 0;
    QWidget* m_progress = nullptr;
    QWidget* m_exercisePage = nullptr;
    QWidget* m_donePage = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_say = nullptr;
    QPlainTextEdit* m_box = nullptr;
    QLabel* m_feedbackIcon = nullptr;
    QLabel* m_feedback = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_done = nullptr;

    friend class PracticeProgress;
};

} // namespace talvoren
