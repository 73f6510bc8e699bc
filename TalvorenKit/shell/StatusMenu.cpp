/*
 * Builds the tray menu in two steps: build() turns a State into a list of Entry values without
 * touching any widget, and fill() turns that list into actions and nested menus. What a row does
 * travels as an action name plus a data value, which fill() hands to one callback when the row is
 * picked. The Menu class then rewrites the shortcut column while the rows are drawn, using
 * shortcutText(), and widens that column to match.
 */
#include "shell/StatusMenu.h"

#include "ui/ViewStyle.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cmath>
#include <utility>

namespace talvoren::StatusMenu {

namespace {

Entry item(const QString& title, const QString& action, bool enabled = true) {
    Entry e;
    e.title = title;
    e.action = action;
    e.enabled = enabled;
    return e;
}

// A line to read only: the empty action makes fill() connect nothing, and the row is disabled.
Entry info(const QString& title) {
    return item(title, QString(), false);
}

Entry separator() {
    Entry e;
    e.kind = Entry::Kind::separator;
    return e;
}

Entry submenu(const QString& title, QList<Entry> children) {
    Entry e;
    e.kind = Entry::Kind::submenu;
    e.title = title;
    e.children = std::move(children);
    return e;
}

// Uses the default locale's group separators, so 12345 reads "12,345" in US English.
QString grouped(qint64 n) {
    return QLocale().toString(n);
}

} // namespace

// A text with no translation comes back from translate() unchanged; the check for an empty result
// keeps a blank translation from giving a row without a title.
QString tr(const QString& english) {
    const QString translated = QCoreApplication::translate("StatusMenu", english.toUtf8().constData());
    return translated.isEmpty() ? english : translated;
}

// Exactly 60 characters stay whole; 61 or more become the first 60 plus "…". Each line break turns
// into one space, so doing that after the cut leaves the length as it was.
QString recentTitle(const QString& text) {
    QString title = text.size() <= 60 ? text : text.left(60) + QStringLiteral("…");
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return title;
}

// The leading space sets the time off from whatever precedes it. Seconds are padded to two digits:
// 725 gives " 12:05", and 3725 gives " 62:05".
QString elapsed(qint64 seconds) {
    return QStringLiteral(" %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QList<Entry> build(const State& s) {
    QList<Entry> menu;
    // Each problem takes two rows, the warning and an indented fix below it. The fix rows share
    // one action name, so the problem's id goes along as data to tell them apart.
    for (const Problem& p : s.problems) {
        menu << info(QStringLiteral("\u26A0\uFE0E ") + p.title);
        Entry fix = item(QStringLiteral("    ") + tr(p.fix), QStringLiteral("runProblemFix"));
        fix.data = p.id;
        menu << fix;
    }
    if (s.updateVersion) {
        menu << item(s.updateInstalling
                         ? tr(QStringLiteral("Installing Talvoren ") + *s.updateVersion + QStringLiteral("…"))
                         : tr(QStringLiteral("\u2B06\uFE0E Update to Talvoren ") + *s.updateVersion +
                              QStringLiteral("…")),
                     QStringLiteral("installUpdate"));
    }
    // Only problems or an update can have filled the menu so far; without either, a separator here
    // would be its first row.
    if (!menu.isEmpty()) menu << separator();

    menu << info(s.talkHint);
    QString line =
        s.onDevice ? QStringLiteral("🔒 On this computer") : QStringLiteral("\u2601\uFE0E ") + s.providerLabel;
    // The figures line grows only by what is worth showing: no words today adds nothing, and
    // neither does a streak of 0 or 1. The week's numbers go into the tooltip, which stays empty
    // for a week without words.
    if (s.wordsToday > 0)
        line += QStringLiteral(" · today ") + grouped(s.wordsToday) + QStringLiteral(" words");
    if (s.streak > 1) line += QStringLiteral(" · 🔥 ") + QString::number(s.streak);
    Entry figures = info(line);
    if (s.wordsWeek >= 1)
        figures.toolTip = QStringLiteral("This week: ") + grouped(s.wordsWeek) + QStringLiteral(" words · ") +
                          QString::number(s.minutesSavedWeek) + QStringLiteral(" min saved");
    menu << figures << separator();

    menu << item(tr(QStringLiteral("Paste Last Dictation")), QStringLiteral("pasteLast"), s.hasLast);
    Entry copy = item(tr(QStringLiteral("Copy Last Dictation")), QStringLiteral("copyLast"), s.hasLast);
    copy.alternate = true;
    menu << copy;
    if (!s.recent.isEmpty()) {
        QList<Entry> recent;
        // The row shows the shortened title, but its data holds the full text, so the command
        // receives all of it. The cap of 8 holds even if the state brings more.
        for (const QString& text : s.recent.mid(0, 8)) {
            Entry e = item(tr(recentTitle(text)), QStringLiteral("copyEntry"));
            e.data = text;
            e.toolTip = QStringLiteral("Click to copy");
            recent << e;
        }
        recent << separator() << item(tr(QStringLiteral("All History…")), QStringLiteral("openHistory"));
        menu << submenu(QStringLiteral("Recent"), recent);
    }
    menu << item(tr(QStringLiteral("Open Talvoren…")), QStringLiteral("openHome"));
    // Same action for starting and stopping. The time is split as in elapsed() but without the
    // leading space: 725 seconds read (12:05).
    menu << item(s.meetingRecording ? tr(QStringLiteral("■ Stop Meeting Notes (%1:%2)")
                                             .arg(s.meetingSeconds / 60)
                                             .arg(s.meetingSeconds % 60, 2, 10, QLatin1Char('0')))
                                    : tr(QStringLiteral("● Start Meeting Notes")),
                 QStringLiteral("toggleMeeting"));
    menu << item(tr(QStringLiteral("Scratchpad…")), QStringLiteral("openScratchpad"));
    // The combination is only part of the title. It is not set as the entry's shortcut, so fill()
    // gives the action no key of its own.
    QString find = tr(QStringLiteral("Find Anything…"));
    if (!s.paletteShortcut.isEmpty()) find += QStringLiteral("  ") + s.paletteShortcut;
    menu << item(find, QStringLiteral("openPalette"));

    QList<Entry> languages;
    for (const QString& language : s.quickLanguages) {
        // An empty language stands for writing in the spoken one. The same empty value in
        // `outputLanguage` ticks this row and gives the submenu its "Same as spoken" title. A
        // current language that is not among the quick ones ticks no row, yet the submenu's title
        // still names it.
        Entry e = item(language.isEmpty() ? tr(QStringLiteral("Same as spoken")) : tr(language),
                       QStringLiteral("pickWriteIn"));
        e.data = language;
        e.checkable = true;
        e.checked = language == s.outputLanguage;
        languages << e;
    }
    languages << separator()
              << info(QStringLiteral("Switch anytime: ") + (s.writeInShortcut.isEmpty()
                                                                ? QStringLiteral("set a shortcut in Settings")
                                                                : s.writeInShortcut))
              << item(tr(QStringLiteral("More Languages…")), QStringLiteral("openSettings"));
    menu << submenu(QStringLiteral("Write in: ") +
                        (s.outputLanguage.isEmpty() ? QStringLiteral("Same as spoken") : s.outputLanguage),
                    languages);
    menu << separator();

    QList<Entry> tools{item(tr(QStringLiteral("Meeting Notes…")), QStringLiteral("openMeetings")),
                       item(tr(QStringLiteral("Transcribe Audio File…")), QStringLiteral("transcribeFile")),
                       item(tr(QStringLiteral("Your Week…")), QStringLiteral("openStats")),
                       item(tr(QStringLiteral("History…")), QStringLiteral("openHistory")), separator()};
    Entry captions = item(tr(QStringLiteral("Live Captions")), QStringLiteral("toggleCaptions"));
    captions.checkable = true;
    captions.checked = s.showCaptions;
    tools << captions;
    // No row without an app in front. The title falls back to the identifier when the app has no
    // name, while the data is the identifier in both cases.
    if (s.frontBundleID) {
        const QString name = s.frontName.isEmpty() ? *s.frontBundleID : s.frontName;
        Entry block =
            item(tr((s.frontBlocked ? QStringLiteral("Turn On in ") : QStringLiteral("Turn Off in ")) + name),
                 QStringLiteral("toggleBlocked"));
        block.data = *s.frontBundleID;
        tools << block;
    }
    menu << submenu(QStringLiteral("Tools"), tools);

    QList<Entry> help;
    if (!s.tip.isEmpty()) help << info(QStringLiteral("💡 ") + s.tip);
    if (s.commandMode)
        help << info(QStringLiteral("Hold ") + s.talkKeyLabel + QStringLiteral(" + Ctrl for commands"));
    if (s.askMode)
        help << info(QStringLiteral("Hold ") + s.talkKeyLabel +
                     QStringLiteral(" + Shift to ask or take actions"));
    // The separator divides hints from commands, so it is left out when there are no hints.
    if (!help.isEmpty()) help << separator();
    help << item(tr(QStringLiteral("Practice Dictating…")), QStringLiteral("openPractice"))
         << item(tr(QStringLiteral("Setup Guide…")), QStringLiteral("openOnboarding"))
         << item(tr(QStringLiteral("Contact Support…")), QStringLiteral("openFeedback"))
         << item(tr(QStringLiteral("Share Talvoren…")), QStringLiteral("shareApp"))
         << item(tr(QStringLiteral("Check for Updates…")), QStringLiteral("checkForUpdates"));
    menu << submenu(QStringLiteral("Help"), help);

    Entry settings = item(tr(QStringLiteral("Settings…")), QStringLiteral("openSettings"));
    settings.shortcut = QStringLiteral("Ctrl+,");
    menu << settings << separator();
    Entry quit = item(tr(QStringLiteral("Quit Talvoren")), QStringLiteral("quit"));
    quit.shortcut = QStringLiteral("Ctrl+Q");
    menu << quit;
    return menu;
}

// Calls itself for submenus, passing the same `run` down, so a row at any depth reports to one
// callback.
void fill(QMenu& menu, const QList<Entry>& entries,
          const std::function<void(const QString& action, const QVariant& data)>& run) {
    // Old items go with their submenus; deleteLater keeps an action being triggered alive.
    for (QAction* action : menu.actions()) {
        // actions() returns a list of its own, so removing from the menu does not disturb the
        // loop.
        menu.removeAction(action);
        if (QMenu* sub = action->menu()) sub->deleteLater();
        // A submenu's action belongs to the submenu and goes with it; the parent check limits
        // direct deletion to actions this menu owns, such as plain rows and separators.
        if (action->parent() == &menu) action->deleteLater();
    }
    // Qt menus do not show their actions' tooltips unless told to; without this the week's figures
    // and "Click to copy" would stay hidden.
    menu.setToolTipsVisible(true);
    for (const Entry& e : entries) {
        if (e.kind == Entry::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        if (e.kind == Entry::Kind::submenu) {
            // addMenu() does not take ownership, so the parent given here is what ties the
            // submenu's life to the menu. It must be a Menu, not a plain QMenu, for its shortcuts
            // to read like those of the top level.
            QMenu* sub = new Menu(ViewStyle::menuText(e.title), &menu);
            fill(*sub, e.children, run);
            menu.addMenu(sub);
            continue;
        }
        QAction* action = new QAction(ViewStyle::menuText(e.title), &menu);
        action->setEnabled(e.enabled);
        action->setCheckable(e.checkable);
        // Qt flips a checkable action by itself when it is picked; the next fill() sets the mark
        // from the state again.
        action->setChecked(e.checked);
        action->setData(e.data);
        if (!e.toolTip.isEmpty()) action->setToolTip(e.toolTip);
        if (!e.shortcut.isEmpty()) action->setShortcut(QKeySequence(e.shortcut));
        // The lambda copies the callback, name and data, so `entries` need not outlive this call.
        // Rows without an action stay unconnected.
        if (!e.action.isEmpty())
            QObject::connect(action, &QAction::triggered, &menu,
                             [run, name = e.action, data = e.data] { run(name, data); });
        menu.addAction(action);
    }
}

// Works on each key combination of the sequence by itself and joins the results with ", ".
// "Ctrl+," has "+" before its last character, so the comma is cut off and "Comma" added, giving
// "Ctrl+Comma". "Ctrl+F1" has "F" there and stays as it is; "Ctrl+S" passes the test but finds no
// name in the table, so it stays too.
QString shortcutText(const QKeySequence& keys) {
    static const std::pair<QChar, const char*> named[] = {
        {u',', "Comma"},       {u'.', "Period"}, {u';', "Semicolon"},    {u'/', "Slash"},
        {u'\\', "Backslash"},  {u'-', "Minus"},  {u'=', "Equal"},        {u'+', "Plus"},
        {u'\'', "Apostrophe"}, {u'`', "Grave"},  {u'[', "Left Bracket"}, {u']', "Right Bracket"},
    };
    QStringList parts;
    for (int i = 0; i < keys.count(); ++i) {
        QString text = QKeySequence(keys[i]).toString(QKeySequence::NativeText);
        const QChar last = text.isEmpty() ? QChar() : text.back();
        // "Ctrl++" ends in the key itself; a lone "+" is the key too.
        if (text.size() == 1 || (text.size() > 1 && text[text.size() - 2] == u'+'))
            for (const auto& [key, name] : named)
                if (last == key) {
                    text.chop(1);
                    text += QLatin1String(name);
                    break;
                }
        parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

// How much wider the named shortcuts are than the toolkit's own, which it sizes the menu for.
int Menu::shortcutExtra() const {
    const QFontMetrics metrics(font());
    // Starting at 0 means a name shorter than the toolkit's text never narrows the column. The
    // widest difference among this menu's own rows counts; submenus measure theirs separately.
    int extra = 0;
    for (const QAction* action : actions())
        if (!action->shortcut().isEmpty())
            extra = std::max(
                extra, metrics.horizontalAdvance(shortcutText(action->shortcut())) -
                           metrics.horizontalAdvance(action->shortcut().toString(QKeySequence::NativeText)));
    return extra;
}

// Qt hands over the title and the shortcut as one text with a tab between them. Only the part
// after the tab is replaced; a row without a tab or without a shortcut is left as Qt made it.
void Menu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    const qsizetype tab = option->text.indexOf(u'\t');
    if (tab < 0 || action->shortcut().isEmpty()) return;
    option->text = option->text.left(tab + 1) + shortcutText(action->shortcut());
    // The row's own title gives up the room the longer name needs; the other rows keep theirs.
    option->reservedShortcutWidth += shortcutExtra();
}

} // namespace talvoren::StatusMenu
