#pragma once

#include "knowledge/Knowledge.h"
#include "meetings-window/MeetingsWindowKit.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace talvoren {

class StreamingText;

// The chat over all stored meetings: streamed answers grounded in the notes, with chips that
// open the meetings an answer drew on. The conversation lives in the view only.
class AskMeetingsView : public QWidget {
    Q_OBJECT
public:
    // `open` writes a meeting id into the owner's selection.
    AskMeetingsView(MeetingsWindowContext& context, std::function<void(const QString& id)> open,
                    QList<Knowledge::Turn> initialTurns = {}, QWidget* parent = nullptr);
    ~AskMeetingsView() override;

    static const QStringList& suggestions();

    const QList<Knowledge::Turn>& turns() const { return m_turns; }
    bool isAsking() const { return m_asking; }
    bool canSend() const;
    QLineEdit* field() const { return m_field; }
    QToolButton* sendButton() const { return m_send; }
    QPushButton* newChatButton() const { return m_newChat; }
    QPushButton* stopButton() const { return m_stop; }
    QList<QPushButton*> suggestionButtons() const { return m_suggestions; }
    // The source chips of each answer, in the turns' order.
    QList<QToolButton*> chips() const { return m_chips; }
    bool isStatusRowShown() const;
    // The badge texts shown, in order.
    QStringList badges() const;

    void send();

private:
    void rebuild();
    void partial(const QUuid& id, const QString& text);
    void scrollToBottom();
    Knowledge::Turn* find(const QUuid& id);
    QWidget* bubble(const QString& role, const QString& text, bool mine, const Knowledge::Turn* answer,
                    QWidget* parent);

    MeetingsWindowContext& m_context;
    std::function<void(const QString&)> m_open;
    QList<Knowledge::Turn> m_turns;
    bool m_asking = false;
    CancellationToken m_cancel;

    QVBoxLayout* m_badgeHost;
    QWidget* m_badge = nullptr;
    QPushButton* m_newChat;
    QScrollArea* m_scroll;
    QVBoxLayout* m_conversation;
    QLineEdit* m_field;
    QToolButton* m_send;
    QPushButton* m_stop = nullptr;
    QWidget* m_statusRow = nullptr;
    QList<QPushButton*> m_suggestions;
    QList<QToolButton*> m_chips;
    QList<ModelBadge*> m_badges;
    QMap<QUuid, QPointer<StreamingText>> m_answerTexts;
    bool m_followBottom = true;
};

} // namespace talvoren
