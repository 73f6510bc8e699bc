#pragma once

#include "dictation/TakeTimers.h"
#include "platform/Clipboard.h"
#include "platform/Workspace.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QPushButton;

namespace talvoren {

class MarkdownText;
class TextInserter;
class WrappingLabel;

// What the answer card shows; a change redraws it.
class AnswerCardModel : public QObject {
    Q_OBJECT
public:
    struct Action {
        QUuid id = QUuid::createUuid();
        QString title;
        bool isPrimary = false;
        std::function<void()> handler;
    };

    QString icon = QStringLiteral("sparkles");
    QString title;
    QString subtitle;
    QString body;
    bool isLoading = false;
    QList<Action> actions;

    // Call after changing the fields.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

// The card's face: icon, title, subtitle and close button; "Thinking…" or the Markdown body
// (scrolling past 340 pixels); the buttons at the trailing edge. 480 pixels wide.
class AnswerCardView : public QWidget {
    Q_OBJECT
public:
    AnswerCardView(AnswerCardModel& model, std::function<void()> onClose, QWidget* parent = nullptr);

    static constexpr int width = 480;
    static constexpr int maxBodyHeight = 340;

    // The button of an action, for keyboard and tests.
    QPushButton* button(const QString& title) const;
    // The answer's text, named by its words for screen readers.
    QWidget* answer() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The card moves with the pointer dragged on its background.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();

    AnswerCardModel& m_model;
    std::function<void()> m_onClose;
    QWidget* m_icon = nullptr;
    WrappingLabel* m_title = nullptr;
    WrappingLabel* m_subtitle = nullptr;
    // Where the pointer took hold of the card, in the card, while it is dragged.
    std::optional<QPoint> m_grip;
    QWidget* m_loading = nullptr;
    QScrollArea* m_scroll = nullptr;
    MarkdownText* m_body = nullptr;
    QWidget* m_buttons = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QList<QPushButton*> m_actionButtons;
};

// The one floating card that shows the outcome of a spoken request while the user stays in the
// application they were working in. It remembers which application was in front when it was
// shown, so "Insert" can type the answer there. Main thread only.
class AnswerCard : public QObject {
    Q_OBJECT
public:
    // `inserter` types into the application in front; `timers` runs the delayed steps.
    AnswerCard(Workspace& workspace, Clipboard& clipboard, TextInserter* inserter, TakeTimers& timers,
               QObject* parent = nullptr);
    ~AnswerCard() override;

    static AnswerCard& shared();

    static constexpr double insertDelay = 0.3;
    static constexpr double doneDelay = 1.4;

    AnswerCardModel& model() { return m_model; }
    // Created on the first show, then reused; hidden, never closed.
    QWidget* panel() const { return m_panel; }
    AnswerCardView* view() const { return m_view; }
    std::optional<RunningApplication> targetApp() const { return m_targetApp; }
    bool isVisible() const;

    void show(const QString& icon, const QString& title, const QString& subtitle, bool loading);
    // Ends the loading state and replaces body and buttons; never shows a hidden card.
    void update(const QString& body, const QList<AnswerCardModel::Action>& actions);
    // "Copy", and "Insert" when an application to insert into is known.
    QList<AnswerCardModel::Action> textActions(const QString& text);
    // "✓ " and the message without buttons; hides the card 1.4 s later unless it was shown again.
    void flashDone(const QString& message);
    void hide();

private:
    void present();
    void resize();
    void insert(const QString& text);

    Workspace& m_workspace;
    Clipboard& m_clipboard;
    TextInserter* m_inserter;
    TakeTimers& m_timers;
    AnswerCardModel m_model;
    QPointer<QWidget> m_panel;
    AnswerCardView* m_view = nullptr;
    std::optional<RunningApplication> m_targetApp;
    // Counts shows, so a delayed hide meant for an earlier answer leaves a newer one alone.
    quint64 m_shows = 0;
};

} // namespace talvoren
