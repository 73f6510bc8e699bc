#pragma once

#include "shell/PaletteCommand.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace talvoren {

class PaletteList;

// The palette's content: a search field over the list of matching commands. Built anew for
// every opening, so the query, the selection and the command list start fresh each time.
class PaletteView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxRows = 30;

    PaletteView(QList<PaletteCommand> all, std::function<void()> close, QWidget* parent = nullptr);

    // The matching commands, best first, at most 30.
    QList<PaletteCommand> results() const;
    QString query() const;
    void setQuery(const QString& query);
    int selected() const { return m_selected; }
    QLineEdit* field() const { return m_field; }

    // Closes the palette, then runs the command on the next turn of the event loop, once the
    // panel is gone. Nothing happens for an index outside the results.
    void run(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void select(int index);
    void tellSelection();
    void refresh();

    QList<PaletteCommand> m_all;
    std::function<void()> m_close;
    QList<PaletteCommand> m_results;
    int m_selected = 0;
    QLineEdit* m_field = nullptr;
    QScrollArea* m_scroll = nullptr;
    PaletteList* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_emptyBox = nullptr;
    // Tells the row Return would run once the typing pauses.
    QTimer m_tell;
    QPoint m_dragOffset;
};

// The one command palette: a frameless floating window in the upper middle of the screen that
// takes the keyboard while it is open and closes when it loses it.
class CommandPalette : public QObject {
    Q_OBJECT

public:
    static constexpr int width = 560;
    static constexpr int height = 380;

    static CommandPalette& shared();

    // Where the list comes from; asked once per opening. Empty until the shell installs it.
    void setCommands(std::function<QList<PaletteCommand>()> commands) { m_commands = std::move(commands); }
    // The visible panel, or null.
    QWidget* panel() const { return m_panel; }
    PaletteView* view() const;

    // Opens a new palette, over a question of ours that holds the app too.
    void show();
    // Hides and drops the panel.
    void close();
    // The shortcut and the menu item: closes an open palette, else opens one.
    void toggle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QList<PaletteCommand>()> m_commands;
    QPointer<QWidget> m_panel;
};

} // namespace talvoren
