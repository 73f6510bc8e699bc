#pragma once

#include "shell/ShellCommands.h"

#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QString>
#include <QVariant>

#include <optional>

namespace talvoren {

// The status menu as data: built whole from the state at the moment it opens, then put into the
// tray's menu. Nothing in it changes while it stays open.
namespace StatusMenu {

struct Entry {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    QString action; // the command it runs (see AppDelegate::run); empty for information lines
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    QVariant data; // the command's argument
    QString toolTip;
    QString shortcut; // a key sequence, e.g. "Ctrl+,"
    // An alternate of the entry before it, shown instead while this modifier is held.
    bool alternate = false;
    QList<Entry> children;
};

struct State {
    QList<Problem> problems;
    std::optional<QString> updateVersion; // the offered release
    bool updateInstalling = false;
    QString talkHint; // TalkMode's hint for the talk key
    QString talkKeyLabel;
    QString providerLabel; // the cloud provider's display name
    bool onDevice = false; // the local provider or the on-device Whisper engine
    qint64 wordsToday = 0;
    qint64 wordsWeek = 0;
    qint64 minutesSavedWeek = 0; // the figure every window shows for the week

    int streak = 0;
    QStringList recent; // newest history texts, at most 8
    bool hasLast = false;
    bool meetingRecording = false;
    qint64 meetingSeconds = 0;
    QString paletteShortcut; // the palette's combination, empty for none
    QString writeInShortcut;
    QString outputLanguage;
    QStringList quickLanguages;
    bool showCaptions = false;
    // The app in front, when it is another app with a bundle identifier.
    std::optional<QString> frontBundleID;
    QString frontName;
    bool frontBlocked = false;
    QString tip; // the tip of the day; no line when empty
    bool commandMode = false;
    bool askMode = false;
};

// Menu titles go through the app's translations with the English text as the key.
QString tr(const QString& english);
// A history text as a menu title: at most 60 characters and "…", on one line.
QString recentTitle(const QString& text);
// " 12:05": the elapsed time of a meeting, minutes not wrapped into hours.
QString elapsed(qint64 seconds);

QList<Entry> build(const State& state);

// A key sequence as a Linux user reads it: the toolkit's own text with a punctuation key named,
// "Ctrl+Comma" where the toolkit writes "Ctrl+,".
QString shortcutText(const QKeySequence& keys);

// The tray's menu and its submenus: shortcuts read as shortcutText() gives them.
class Menu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    int shortcutExtra() const;
};

// Replaces the menu's items with the entries; picking one calls `run` with its action and data.
void fill(QMenu& menu, const QList<Entry>& entries,
          const std::function<void(const QString& action, const QVariant& data)>& run);

} // namespace StatusMenu
} // namespace talvoren
