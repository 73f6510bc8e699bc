#pragma once

#include "shell/ScratchpadStore.h"

#include <QDateTime>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace talvoren {

// The scratchpad window's content: the notes on the left, the selected note's editor on the
// right, or an empty state that says what the scratchpad is for. Holds only view state; every
// change goes straight to the store.
class ScratchpadView : public QWidget {
    Q_OBJECT

public:
    // Runs `action` on the main thread after `ms`; tests put in one they drive by hand.
    using Schedule = std::function<void(int ms, std::function<void()> action)>;

    explicit ScratchpadView(ScratchpadStore& store, Schedule schedule = {}, QWidget* parent = nullptr);

    std::optional<QUuid> selection() const { return m_selection; }
    void select(const std::optional<QUuid>& id);
    QString draft() const;
    bool copied() const { return m_copied; }
    // Whether the editor (rather than the empty state) shows.
    bool showsEditor() const;

    void newNote();
    void copy();
    void remove(const QUuid& id);

    QListWidget* list() const { return m_list; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* copyButton() const { return m_copy; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storeChanged();
    void rebuildList();
    void showSelected();
    void draftChanged();
    void setCopied(bool copied);

    ScratchpadStore& m_store;
    Schedule m_schedule;
    std::optional<QUuid> m_selection;
    bool m_copied = false;
    bool m_settingDraft = false;
    std::optional<QDateTime> m_newestUpdated;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_detail = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_copy = nullptr;
};

} // namespace talvoren
