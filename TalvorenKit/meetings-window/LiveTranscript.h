#pragma once

#include "ui/Motion.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace talvoren {

class MarkdownText;
class MeetingController;

// The question box of a recording: questions answered from the live transcript, the last three
// shown. Acts only through the controller.
class LiveAsk : public QWidget {
    Q_OBJECT
public:
    explicit LiveAsk(MeetingController& controller, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* askButton() const { return m_ask; }
    bool isWaiting() const;
    // The questions of the answers shown, oldest first.
    QStringList shownQuestions() const;

private:
    void send();
    void rebuild();
    void updateButton();

    MeetingController& m_controller;
    QLineEdit* m_field;
    QPushButton* m_ask;
    QWidget* m_spinner;
    QVBoxLayout* m_answers;
    // The answers already on screen: only a new one comes in with a move.
    QHash<QUuid, QPointer<QWidget>> m_shown;
    bool m_built = false;
};

// The lines transcribed so far during a recording, the catch-up summary and the question box.
class LiveTranscript : public QWidget {
    Q_OBJECT
public:
    explicit LiveTranscript(MeetingController& controller, QWidget* parent = nullptr);

    QPushButton* catchUpButton() const { return m_catchUp; }
    LiveAsk* ask() const { return m_ask; }
    QScrollArea* lines() const { return m_scroll; }
    QWidget* summaryPanel() const { return m_summaryPanel; }
    // The glide down to the newest line.
    const Transition& scrollMotion() const { return m_scrollMotion; }
    // The rich text of each shown line ("<b>You</b>: hello").
    QStringList shownLines() const;
    bool isSummaryShown() const;

    // The name and the rest of a live line ("You: hello" gives "You" and "hello").
    static std::pair<QString, QString> split(const QString& line);

private:
    void rebuildLines(bool scroll);
    void updateCatchUp();

    MeetingController& m_controller;
    QPushButton* m_catchUp;
    QWidget* m_catchUpSpinner;
    LiveAsk* m_ask;
    QWidget* m_summaryPanel;
    MarkdownText* m_summary;
    QScrollArea* m_scroll;
    QVBoxLayout* m_lineList;
    QList<QLabel*> m_lineLabels;
    qsizetype m_lineCount = 0;
    bool m_summaryOn = false;
    Transition m_scrollMotion{Transition::Curve::easeOut, 0.3};
};

} // namespace talvoren
