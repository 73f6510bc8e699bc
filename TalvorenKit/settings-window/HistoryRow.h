#pragma once

#include "dictation/Pipeline.h"
#include "settings-window/ChangeView.h"
#include "settings/DateStyle.h"
#include "settings/HistoryStore.h"

#include <QList>
#include <QPair>
#include <QUuid>
#include <QWidget>

#include <optional>

#include <functional>

class QLabel;
class QToolButton;

namespace talvoren {

class Clipboard;

// What a redo shows in the floating answer card: the card opens loading under the instruction
// and the start of the text, then shows the answer with the card's text buttons, or a failure.
class RedoCard {
public:
    virtual ~RedoCard() = default;
    // The card's icon is "wand.and.stars".
    virtual void showLoading(const QString& title, const QString& subtitle) = 0;
    virtual void showAnswer(const QString& text) = 0;
    // Shown without buttons.
    virtual void showFailure(const QString& text) = 0;
};

// The redo waiting for its answer, kept apart from the rows that start it: the history list
// rebuilds its rows at every search, dictation and delete, and the answer must still reach the
// card. Main thread.
class HistoryRedo : public QObject {
    Q_OBJECT
public:
    explicit HistoryRedo(RedoCard& card, QObject* parent = nullptr);

    // Runs one redo; a later redo supersedes an earlier one still waiting, whose result is dropped.
    void run(const HistoryItem& item, const QString& instruction, const Pipeline::Settings& settings);
    // The history item whose redo waits for its answer.
    std::optional<QUuid> pending() const { return m_pending; }

Q_SIGNALS:
    void pendingChanged();

private:
    RedoCard& m_card;
    quint64 m_ticket = 0;
    std::optional<QUuid> m_pending;
};

// What the rows of the history page work with.
struct HistoryServices {
    HistoryStore& store;
    Clipboard& clipboard;
    HistoryRedo& redo;
    // The settings a redo's language-model call reads, taken on the main thread.
    std::function<Pipeline::Settings()> settings;
    // Types the raw transcript into the app in front, for the change view.
    ChangeView::Paste paste;
};

// One past dictation: where and when, how it was processed, the text, what clean-up changed, and
// redo, copy and delete.
class HistoryRow : public QWidget {
    Q_OBJECT
public:
    HistoryRow(const HistoryItem& item, HistoryServices services, QWidget* parent = nullptr);

    // The redo menu's labels and the instructions they send.
    static const QList<QPair<QString, QString>>& redoOptions();
    static QString toneLabel(Tone tone);
    // "· <date> · <tone> · <clean-up>[ · 1.23 s]".
    static QString details(const HistoryItem& item, const QLocale& locale = DateStyle::userLocale());
    // The card's subtitle: the first 80 characters, never cut inside one.
    static QString redoSubtitle(const QString& text);

    void copy();
    // Removes the entry from the history and its file; on failure the entry stays and the row says why.
    bool remove();
    QString error() const;

Q_SIGNALS:
    void removed();

private:
    HistoryItem m_item;
    void showRedo();

    HistoryServices m_services;
    QLabel* m_error;
    QToolButton* m_redo;
};

} // namespace talvoren
