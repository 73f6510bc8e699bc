// Every view inside its real window, at the window's default and smallest size, light and dark, in
// the states a user reaches; and a walk of each window with the keyboard alone.
#include "ViewFit.h"
#include "WindowStates.h"

#include "commitments/ActionProposal.h"
#include "commitments/ProposalSheet.h"
#include "home/HomePageView.h"
#include "home/HomeView.h"
#include "home/MeetingCard.h"
#include "home/MeetingsPage.h"
#include "home/StatsView.h"
#include "meetings-window/LiveRecordingCard.h"
#include "meetings-window/MeetingDetail.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "settings-window/SettingsEntry.h"
#include "settings-window/SettingsIndex.h"
#include "settings-window/SettingsTabs.h"
#include "settings-window/SettingsTabsStack.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/TalkKeys.h"
#include "shell/FileResultView.h"
#include "shell/FileTranscription.h"
#include "shell/ScratchpadView.h"
#include "shell/ShellCommands.h"
#include "shell/ShellWindows.h"
#include "shell/WindowContent.h"
#include "support/MemoryPreferences.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"
#include "ui/FocusRing.h"
#include "ui/SettingsKit.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace talvoren {
namespace {

using Kind = ShellWindows::Kind;

// A control lying (even partly) outside what its window shows: past an edge of a parent that does
// not scroll, or past the sides of one that scrolls only up and down.
QStringList outsideFaults(QWidget& window) {
    QStringList faults;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<OnboardingKit::Button*>(w) ||
                             qobject_cast<OnboardingKit::Chip*>(w) || qobject_cast<OnboardingKit::Toggle*>(w);
        if (!control || qobject_cast<QScrollBar*>(w) || !w->isVisibleTo(&window) || w->width() <= 0) continue;
        QRect r = w->rect();
        for (QWidget* at = w; at != &window && at->parentWidget(); at = at->parentWidget()) {
            r.translate(at->pos());
            QWidget* parent = at->parentWidget();
            const bool scrolls =
                parent->parentWidget() && qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
            const QRect inside = parent->rect().adjusted(-1, -1, 1, 1);
            const bool out =
                scrolls ? (r.left() < inside.left() || r.right() > inside.right()) : !inside.contains(r);
            if (out) {
                faults << QStringLiteral("outside the visible area of %1: %2 '%3' at %4,%5 %6x%7")
                              .arg(QString::fromLatin1(parent->metaObject()->className()),
                                   QString::fromLatin1(w->metaObject()->className()), w->accessibleName())
                              .arg(r.x())
                              .arg(r.y())
                              .arg(r.width())
                              .arg(r.height());
                break;
            }
            // Inside a scrolling page the rest is brought into view by scrolling.
            if (scrolls) break;
            r = r.intersected(parent->rect());
        }
    }
    return faults;
}

class WindowFit : public testing::WindowStates {
protected:
    // One row of the table: a window, how a user gets it into a state, and the state's name.
    struct Row {
        Kind kind;
        QString state;
        std::function<void(ShellWindows&)> open;
    };

    // The sizes the window has: the one it opens at, and its smallest (the same for a fixed one).
    static QList<QSize> sizesOf(QWidget& window) {
        QList<QSize> sizes{window.size()};
        if (window.minimumSize() != window.size() && !window.minimumSize().isEmpty())
            sizes << window.minimumSize();
        return sizes;
    }

    // Saves the window's picture and expects nothing in it cut, stacked or out of sight.
    void expectWindowFits(QWidget& window, const QString& name) {
        settle();
        const QString folder = qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")
                                   ? qEnvironmentVariable("TALVOREN_VIEW_DIR")
                                   : pictures.path();
        QDir().mkpath(folder);
        window.grab().save(QStringLiteral("%1/window-%2.png").arg(folder, name));
        QStringList faults = testing::fitFaults(window);
        faults << outsideFaults(window);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
    }

    // Runs every row in both appearances at each size of its window, each in a new set of windows.
    void runTable(const QList<Row>& rows) {
        for (const Row& row : rows)
            for (const auto& [look, lookName] :
                 {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
                apply(look);
                QList<QSize> sizes;
                for (int i = 0; i == 0 || i < sizes.size(); ++i) {
                    testing::MemoryPreferences defaults;
                    ShellWindows shell(factories, defaults);
                    row.open(shell);
                    QWidget* window = shell.window(row.kind);
                    ASSERT_TRUE(window) << row.state.toStdString();
                    if (i == 0) sizes = sizesOf(*window);
                    window->resize(sizes.at(i));
                    settle();
                    expectWindowFits(*window, QStringLiteral("%1-%2x%3-%4")
                                                  .arg(row.state)
                                                  .arg(sizes.at(i).width())
                                                  .arg(sizes.at(i).height())
                                                  .arg(QLatin1String(lookName)));
                }
            }
        apply(AppAppearance::light);
    }

    QTemporaryDir pictures;
};

TEST_F(WindowFit, EveryViewFitsItsWindowAtItsDefaultAndSmallestSizeInTheStatesUsersReach) {
    // Before any meeting is stored: the meetings page's empty state.
    runTable({{Kind::home, QStringLiteral("meetings-empty"), [](ShellWindows& s) {
                   s.showHome(HomePage::meetings);
                   settle();
               }}});
    startRecordingWithAnswers();
    const QString recordingId = controller->current()->id;
    Meeting ready = meeting(QStringLiteral("ready"));
    store.save(ready);
    HistoryStore::shared().add(HistoryItem{
        QUuid::createUuid(), QDateTime::currentDateTime(),
        QStringLiteral("Some Enterprise Collaboration Suite Desktop Client For Linux (Flatpak Edition)"),
        QStringLiteral("com.example.suite"), QStringLiteral("raw words"),
        QStringLiteral("A dictated paragraph long enough to wrap over more than one line of the history list "
                       "at the window's smallest size, so every line of it has to show."),
        Tone::casual, 4.2, QStringLiteral("rules"), DictationMode::dictation, QStringLiteral("groq"), 850,
        std::nullopt});

    const auto home = [](HomePage page, std::function<void(ShellWindows&)> then = {}) {
        return [page, then](ShellWindows& shell) {
            shell.showHome(page);
            settle();
            if (then) then(shell);
        };
    };
    const auto meetingsPage = [](ShellWindows& shell) {
        return shell.window(Kind::home)->findChild<MeetingsPage*>();
    };
    QList<Row> rows{
        {Kind::home, QStringLiteral("meetings-recording"),
         home(HomePage::meetings,
              [&](ShellWindows& shell) {
                  shell.home().setMeeting(recordingId);
                  settle();
                  auto* detail = shell.window(Kind::home)->findChild<MeetingDetail*>();
                  ASSERT_TRUE(detail && detail->liveCard());
                  // The answer takes several lines, never one cut line.
                  detail->window()->resize(detail->window()->minimumSize());
                  settle();
                  QLabel* longest = nullptr;
                  for (QLabel* label : detail->liveCard()->findChildren<QLabel*>())
                      if (label->isVisibleTo(detail) &&
                          label->text().contains(QStringLiteral("Friday the 18th")))
                          longest = label;
                  ASSERT_TRUE(longest);
                  EXPECT_GE(longest->height(), 2 * longest->fontMetrics().lineSpacing());
              })},
        {Kind::home, QStringLiteral("meetings-search-without-match"),
         home(HomePage::meetings,
              [&](ShellWindows& shell) {
                  MeetingsPage* page = meetingsPage(shell);
                  ASSERT_TRUE(page);
                  page->findChild<QLineEdit*>()->setText(QStringLiteral("zebra crossing"));
                  settle();
                  auto* none = page->findChild<QLabel*>(QStringLiteral("noMatch"));
                  ASSERT_TRUE(none);
                  EXPECT_TRUE(none->isVisibleTo(page));
                  EXPECT_EQ(none->text(), QStringLiteral("No meetings match \u201czebra crossing\u201d."));
              })},
        {Kind::home, QStringLiteral("history-long-app-name"), home(HomePage::history)},
        {Kind::scratchpad, QStringLiteral("scratchpad-empty"), [](ShellWindows& s) { s.openScratchpad(); }},
        {Kind::stats, QStringLiteral("stats"), [](ShellWindows& s) { s.openStats(); }},
        {Kind::feedback, QStringLiteral("feedback-typed"),
         [](ShellWindows& s) {
             s.openFeedback();
             if (auto* message = s.window(Kind::feedback)->findChild<QPlainTextEdit*>())
                 message->setPlainText(QStringLiteral("It misheard my manager's name twice today."));
         }},
        {Kind::practice, QStringLiteral("practice"), [](ShellWindows& s) { s.openPractice(); }},
    };
    for (int step = 0; step <= 4; ++step)
        rows << Row{Kind::onboarding, QStringLiteral("onboarding-%1").arg(step),
                    [step](ShellWindows& s) { s.showOnboarding(step); }};
    // The Finish step with every talk key a keyboard may give, and with its upgrade open.
    for (const auto& [key, raw] : RawEnum<HotkeyKey>::table)
        rows << Row{Kind::onboarding, QStringLiteral("onboarding-finish-%1").arg(QLatin1String(raw)),
                    [key](ShellWindows& s) {
                        AppSettings::shared().setHotkey(key);
                        s.showOnboarding(5);
                    }};
    rows << Row{Kind::onboarding, QStringLiteral("onboarding-finish-upgrade"), [](ShellWindows& s) {
                    s.showOnboarding(5);
                    settle();
                    auto* disclosure =
                        s.window(Kind::onboarding)->findChild<OnboardingKit::Chip*>("upgradeDisclosure");
                    ASSERT_TRUE(disclosure);
                    disclosure->click();
                    settle();
                }};
    runTable(rows);
    AppSettings::shared().setHotkey(HotkeyKey::fn);

    // Stopping shows the ready meeting's buttons whole in the same detail, without choosing again.
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    shell.showHome(HomePage::meetings);
    shell.home().setMeeting(recordingId);
    QWidget* window = shell.window(Kind::home);
    settle();
    auto* detail = window->findChild<MeetingDetail*>();
    ASSERT_TRUE(detail && detail->liveCard());
    Meeting stopped = *store.meeting(recordingId);
    stopped.status = Meeting::Status::ready;
    stopped.notes = QStringLiteral("## Summary\n\nThey chose Friday.");
    store.save(stopped);
    settle();
    expectWindowFits(*window, QStringLiteral("meetings-just-stopped"));

    // The message typed in the feedback window reads dark on its white box in either appearance.
    apply(AppAppearance::dark);
    shell.openFeedback();
    settle();
    auto* message = shell.window(Kind::feedback)->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(message);
    EXPECT_LT(message->palette().color(QPalette::Text).lightness(), 100);
    apply(AppAppearance::light);
}

// The controls a user can press or type into in `window`.
QList<QWidget*> controlsOf(QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || !w->isEnabled() || qobject_cast<QScrollBar*>(w)) continue;
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractSlider*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<OnboardingKit::Button*>(w) || qobject_cast<OnboardingKit::Chip*>(w) ||
            qobject_cast<OnboardingKit::Toggle*>(w) ||
            // What the pointer shows as clickable.
            (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
        // Of a set of exclusive choices Tab stops on the chosen one; the arrows move among them.
        const auto* button = qobject_cast<QAbstractButton*>(w);
        if (button && button->isCheckable() && !button->isChecked() &&
            (button->autoExclusive() || (button->group() && button->group()->exclusive())))
            continue;
        if (control) controls << w;
    }
    return controls;
}

// Presses Tab until the focus comes round again; answers the widgets it stopped on, in order, and
// expects each to show it has the focus.
QList<QWidget*> tabRound(QWidget& window, const QString& name) {
    QList<QWidget*> visited;
    const int most = int(controlsOf(window).size()) * 2 + 8;
    for (int i = 0; i < most; ++i) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : &window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        if (visited.contains(now) && visited.size() > 1 && now == visited.first()) break;
        if (!visited.contains(now)) visited << now;
        // Seen: the ring is on it, or it is a field with its caret.
        EXPECT_TRUE(FocusRing::ringed() == now || !FocusRing::rings(now))
            << name.toStdString() << ": no ring on " << now->metaObject()->className() << " '"
            << now->accessibleName().toStdString() << "'";
    }
    return visited;
}

// What a screen reader says a control is called: its label, where one names it (a combo box's own
// name on Linux is its value), and its name.
QString spokenName(QWidget* control) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
    if (!read) return {};
    QString name = read->text(QAccessible::Name);
    for (const auto& [label, relation] : read->relations(QAccessible::Label))
        if (const QString said = label->text(QAccessible::Name); !said.isEmpty() && said != name)
            name = name.isEmpty() ? said : said + QStringLiteral(": ") + name;
    return name;
}

// Expects the bus to give `stop` a role and a name, and a choice its state as the app holds it.
void expectSpoken(QWidget* stop, const QString& where) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(stop);
    ASSERT_TRUE(read);
    const QString spoken = read->text(QAccessible::Name);
    EXPECT_TRUE(read->role() != QAccessible::Client && !spoken.trimmed().isEmpty())
        << where.toStdString() << ": " << stop->metaObject()->className() << " '"
        << stop->objectName().toStdString() << "' role " << int(read->role()) << " name '"
        << spoken.toStdString() << "'";
    // A glyph drawn beside a title (the rename pencil) is not part of what it is called.
    EXPECT_FALSE(spoken.contains(QChar(0x270E)))
        << where.toStdString() << ": '" << spoken.toStdString() << "'";
    const QAccessible::State state = read->state();
    std::optional<bool> chosen;
    if (const auto* button = qobject_cast<QAbstractButton*>(stop); button && button->isCheckable())
        chosen = button->isChecked();
    const QString name = stop->objectName();
    if (name.startsWith(QStringLiteral("lang:")))
        chosen = AppSettings::shared().spokenLanguages().contains(name.mid(5));
    if (name.startsWith(QStringLiteral("keyChip:")))
        chosen = name.mid(8) == OnboardingModel::keyLabel(TalkKeys::working(AppSettings::shared().hotkey()));
    if (chosen) {
        EXPECT_TRUE(state.checkable && bool(state.checked) == *chosen)
            << where.toStdString() << ": '" << spoken.toStdString() << "' reads "
            << (state.checkable ? (state.checked ? "checked" : "unchecked") : "as no choice") << ", is "
            << (*chosen ? "chosen" : "not chosen");
    }
}

class KeyboardWalk : public WindowFit {
protected:
    // The home window at `page`, active.
    static QWidget* openHome(ShellWindows& shell, HomePage page) {
        shell.showHome(page);
        QWidget* window = shell.window(Kind::home);
        QApplication::setActiveWindow(window);
        settle();
        return window;
    }

    // The onboarding window at `step`, active, once the first permission read has come back (the
    // steps are built again on it, and it decides whether the main button can be pressed).
    OnboardingView* openOnboarding(ShellWindows& shell, int step) {
        shell.showOnboarding(step);
        QWidget* window = shell.window(Kind::onboarding);
        QApplication::setActiveWindow(window);
        auto* view = window->findChild<OnboardingView*>();
        if (!view || !testing::waitFor([&] { return view->model().permissions().hasRead(); })) return nullptr;
        settle();
        return view;
    }
};

// Every word the windows' buttons show finds, typed into the palette, a command, and the words
// of the buttons that open or do something of the app's find the command that does what the
// button does, at the top, where Return runs it: what a user reads on a button is what they type.
TEST_F(KeyboardWalk, EveryButtonsWordsFindItsCommand) {
    ShellCommands::State state;
    state.settingsIndex = SettingsIndex::entries();
    const QList<PaletteCommand> commands = ShellCommands::paletteCommands(state, {});
    // Which command a button's words lead to, where it matters which.
    const QMap<QString, QString> leadsTo{
        {"Home", "home"},
        {"Meetings", "meetings"},
        {"History", "set-History"},
        {"Themes", "appearance"},
        {"Writing style", "set-Writing style per app"},
        {"Dictionary", "set-Dictionary"},
        {"Snippets", "set-Snippets"},
        {"Settings", "set-Talk key"},
        {"New meeting notes", "meeting"},
        {"Ask", "ask"},
        {"Commitments", "commitments"},
        {"Fluid", "theme-fluid"},
        {"Mono", "theme-mono"},
        {"Practice", "practice"},
        {"New Note", "scratch"},
        {"Add a note", "scratch"},
    };
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    // The words of every button a Tab reaches on every page, as the user reads them.
    QMap<QString, QString> shown; // words -> where
    const auto read = [&](QWidget* window, const QString& where) {
        ASSERT_TRUE(window) << where.toStdString();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Push and tool buttons, and the sidebar's pages: a check box or a choice in a form
            // sets, and opens or does nothing.
            const auto* button = qobject_cast<QAbstractButton*>(w);
            if (!(qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w) ||
                  qobject_cast<SidebarRow*>(w)) ||
                !w->isVisibleTo(window) || !(w->focusPolicy() & Qt::TabFocus))
                continue;
            // Without the dots that say a button asks for more, and the mnemonic's mark.
            const QString words =
                (!button || button->text().isEmpty() ? w->accessibleName() : button->text())
                    .remove(QChar(0x2026))
                    .remove('&')
                    .trimmed();
            if (!words.isEmpty() && !shown.contains(words)) shown.insert(words, where);
        }
    };
    for (const HomePage page : HomePages::visible())
        read(openHome(shell, page), HomePages::title(page));
    shell.openScratchpad();
    settle();
    read(shell.window(Kind::scratchpad), QStringLiteral("Scratchpad"));

    // What acts on the thing beside it, in the page it is on, and has no meaning elsewhere: a
    // row's Remove, a key being recorded, a colour or preset of the theme being made.
    const auto actsInPlace = [](const QString& words) {
        static const QStringList prefixes{"Remove ", "Clear ", "Copy \u201C", "Delete ", "Redo \u201C", "#", "Ctrl+"};
        static const QStringList whole{"Save theme", "See all", "Record shortcut", "English", "Sign In", "Test",
                                       "Bubblegum",  "Forest",  "Lavender",        "Ocean",   "Ruby",    "Saffron"};
        return whole.contains(words) || std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString& p) {
                   return words.startsWith(p) && words != QLatin1String("Clear All");
               });
    };
    QStringList unfound;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        // Typed as read, without what a bracket adds ("Download Whisper (about 630 MB)").
        const QString typed = QString(it.key()).remove(QRegularExpression(QStringLiteral(" \\(.*\\)$"))).toLower();
        const QList<PaletteCommand> found = PaletteCommand::search(typed, commands);
        if (found.isEmpty() && !actsInPlace(it.key())) {
            unfound << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
            continue;
        }
        if (found.isEmpty()) continue;
        if (leadsTo.contains(it.key())) {
            EXPECT_EQ(found.first().id, leadsTo.value(it.key()))
                << it.key().toStdString() << " on " << it.value().toStdString()
                << " finds first: " << found.first().title.toStdString();
        }
    }
    EXPECT_TRUE(unfound.isEmpty()) << "the palette finds nothing for: " << unfound.join(", ").toStdString();
    // The buttons the table names are there to be read, or the table checks nothing.
    for (auto it = leadsTo.cbegin(); it != leadsTo.cend(); ++it)
        EXPECT_TRUE(shown.contains(it.key())) << "no button shows \"" << it.key().toStdString() << "\"";
}

TEST_F(KeyboardWalk, TabReachesEveryControlOfEveryWindowAndShowsWhereItIs) {
    Meeting ready = meeting(QStringLiteral("ready"));
    store.save(ready);
    // Rows alike but for their words: each row's buttons say which one they act on.
    for (const QString& text :
         {QStringLiteral("Friday works for the launch."), QStringLiteral("Send the deck.")})
        HistoryStore::shared().add(HistoryItem{
            QUuid::createUuid(), QDateTime::currentDateTime(), QStringLiteral("Mail"),
            QStringLiteral("org.example.Mail"), text, text, Tone::casual, 1.0, QStringLiteral("rules"),
            DictationMode::dictation, QStringLiteral("groq"), 400, std::nullopt});
    const QList<Row> rows{
        {Kind::stats, QStringLiteral("stats"), [](ShellWindows& s) { s.openStats(); }},
        {Kind::feedback, QStringLiteral("feedback"), [](ShellWindows& s) { s.openFeedback(); }},
        {Kind::practice, QStringLiteral("practice"), [](ShellWindows& s) { s.openPractice(); }},
        {Kind::scratchpad, QStringLiteral("scratchpad"), [](ShellWindows& s) { s.openScratchpad(); }},
        {Kind::onboarding, QStringLiteral("onboarding-1"), [](ShellWindows& s) { s.showOnboarding(1); }},
        {Kind::onboarding, QStringLiteral("onboarding-2"), [](ShellWindows& s) { s.showOnboarding(2); }},
        {Kind::onboarding, QStringLiteral("onboarding-3"), [](ShellWindows& s) { s.showOnboarding(3); }},
        {Kind::onboarding, QStringLiteral("onboarding-4"), [](ShellWindows& s) { s.showOnboarding(4); }},
        {Kind::onboarding, QStringLiteral("onboarding-5"), [](ShellWindows& s) { s.showOnboarding(5); }},
        {Kind::home, QStringLiteral("home-meetings"),
         [&](ShellWindows& s) {
             s.showHome(HomePage::meetings);
             s.home().setMeeting(ready.id);
         }},
        {Kind::home, QStringLiteral("home-history"), [](ShellWindows& s) { s.showHome(HomePage::history); }},
        {Kind::home, QStringLiteral("home-settings-meetings"),
         [](ShellWindows& s) {
             s.showHome(HomePage::settings);
             settle();
             s.window(Kind::home)->findChild<SettingsTabsStack*>()->picker()->button(1)->click();
         }},
        {Kind::home, QStringLiteral("home-search-typed"),
         [](ShellWindows& s) {
             s.showHome(HomePage::home);
             settle();
             if (auto* search = s.window(Kind::home)->findChild<HomePageView*>()->searchField())
                 search->setText(QStringLiteral("friday"));
         }},
    };
    QList<Row> pages = rows;
    for (const HomePage page : HomePages::visible())
        if (page != HomePage::meetings && page != HomePage::history)
            pages << Row{Kind::home, QStringLiteral("home-") + toRaw(page),
                         [page](ShellWindows& s) { s.showHome(page); }};
    for (const Row& row : pages) {
        testing::MemoryPreferences defaults;
        ShellWindows shell(factories, defaults);
        row.open(shell);
        QWidget* window = shell.window(row.kind);
        ASSERT_TRUE(window);
        QApplication::setActiveWindow(window);
        // The onboarding steps are built again once the first permission read comes back, off the
        // main thread: the walk starts after it, or it would count the controls it replaced.
        if (auto* onboarding = window->findChild<OnboardingView*>()) {
            ASSERT_TRUE(testing::waitFor([&] { return onboarding->model().permissions().hasRead(); }));
        }
        WindowFit::settle();
        const QList<QWidget*> visited = tabRound(*window, row.state);
        // A picture with the focus on a control, to look at its ring.
        if (visited.size() > 2) visited.at(2)->setFocus(Qt::TabFocusReason);
        WindowFit::settle();
        if (qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR"))
            window->grab().save(
                QStringLiteral("%1/focus-%2.png").arg(qEnvironmentVariable("TALVOREN_VIEW_DIR"), row.state));
        // Every stop, and every control, as a screen reader reads it: what it is, what it is
        // called and, for a choice, whether it is chosen. A text box is named by more than its
        // placeholder, which goes once something is typed.
        QList<QWidget*> stops = visited;
        for (QWidget* control : controlsOf(*window))
            if (!stops.contains(control)) stops << control;
        for (QWidget* stop : std::as_const(stops))
            expectSpoken(stop, row.state);
        // Two like stops of one window (the same control in rows alike) never share a name: each
        // says what it acts on.
        QHash<QString, QWidget*> named;
        for (QWidget* stop : std::as_const(visited)) {
            const QString name = spokenName(stop);
            if (QWidget* other = named.value(name);
                other && !name.isEmpty() && other->metaObject() == stop->metaObject())
                ADD_FAILURE() << row.state.toStdString() << ": two stops are called '" << name.toStdString()
                              << "' (" << other->metaObject()->className() << ", "
                              << stop->metaObject()->className() << ")";
            named.insert(name, stop);
        }
        for (QWidget* control : controlsOf(*window)) {
            EXPECT_TRUE(visited.contains(control))
                << row.state.toStdString() << ": Tab never reaches " << control->metaObject()->className()
                << " '" << control->accessibleName().toStdString() << "'"
                << (qobject_cast<QAbstractButton*>(control)
                        ? " \"" + qobject_cast<QAbstractButton*>(control)->text().toStdString() + "\""
                        : std::string());
        }
    }
}

// The onboarding window opens with the focus on its step, named by the step's heading for screen
// readers and ringed nowhere (the first dictation's on its box, where the words go), and Tab stops
// only on its controls, each ringed: never on the step, the whole view or the step's scroll area,
// whose ring, mostly out of sight, every frame of the animations behind them would repaint.
TEST_F(KeyboardWalk, OnboardingFocusIsOnlyEverOnItsControls) {
    for (int step = 0; step <= 5; ++step) {
        testing::MemoryPreferences defaults;
        ShellWindows shell(factories, defaults);
        OnboardingView* view = openOnboarding(shell, step);
        ASSERT_TRUE(view);
        QWidget* onboarding = view->window();
        OnboardingKit::Button* main = view->footerButtons().value(view->footerButtons().size() - 1);
        ASSERT_TRUE(main);
        QWidget* box = view->stepWidget()->findChild<QPlainTextEdit*>(QStringLiteral("practice"));
        QWidget* first = box ? box : view->stepWidget();
        EXPECT_EQ(QApplication::focusWidget(), first) << step;
        // A text field shows its caret instead of a ring.
        EXPECT_EQ(FocusRing::ringed(), nullptr) << step;
        for (QWidget* stop : tabRound(*onboarding, QStringLiteral("onboarding-%1").arg(step))) {
            EXPECT_NE(stop, view) << step << ": Tab stopped on the whole view";
            EXPECT_NE(stop, view->stepWidget()) << step << ": Tab stopped on the step";
            EXPECT_FALSE(qobject_cast<QScrollArea*>(stop))
                << step << ": Tab stopped on the step's scroll area";
        }
    }
}

// The onboarding steps are built anew whenever the window's state changes, as when a permission
// read comes back while the user tabs through them: the control the focus was on keeps it, shown
// and ringed, and Tab still reaches every control.
TEST_F(KeyboardWalk, OnboardingFocusStaysOnItsControlWhenTheStepIsBuiltAnew) {
    for (int step = 0; step <= 5; ++step) {
        testing::MemoryPreferences defaults;
        ShellWindows shell(factories, defaults);
        OnboardingView* view = openOnboarding(shell, step);
        ASSERT_TRUE(view);
        QWidget* onboarding = view->window();
        QStringList names;
        for (QWidget* control : controlsOf(*onboarding))
            names << spokenName(control);
        for (const QString& name : std::as_const(names)) {
            // Found by name: the one focused last round was built anew.
            settle();
            QWidget* control = nullptr;
            for (QWidget* w : controlsOf(*onboarding))
                if (spokenName(w) == name) control = w;
            ASSERT_TRUE(control) << step << ": " << name.toStdString();
            control->setFocus(Qt::TabFocusReason);
            // The change arrives as the permission read's answer does: posted, from another thread.
            QMetaObject::invokeMethod(
                &view->model(), [view] { Q_EMIT view->model().changed(); }, Qt::QueuedConnection);
            QCoreApplication::processEvents();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused) << step << ": the focus on '" << name.toStdString() << "' was lost";
            EXPECT_EQ(spokenName(focused).toStdString(), name.toStdString())
                << step << ": the focus moved off '" << name.toStdString() << "'";
            EXPECT_TRUE(focused->isVisible())
                << step << ": the focus went to a hidden " << focused->metaObject()->className();
            EXPECT_TRUE(FocusRing::ringed() == focused || !FocusRing::rings(focused))
                << step << ": no ring on '" << name.toStdString() << "'";
        }
        settle();
        const QList<QWidget*> visited = tabRound(*onboarding, QStringLiteral("onboarding-%1").arg(step));
        for (QWidget* control : controlsOf(*onboarding))
            EXPECT_TRUE(visited.contains(control))
                << step << ": Tab never reaches '" << spokenName(control).toStdString() << "'";
    }
}

// Tab goes down the live card as it reads, once: from the stop button through the question,
// the answers and the transcript to "Notes as", and on out of the card, never back up into it.
TEST_F(KeyboardWalk, TabGoesDownTheLiveCardAsItReads) {
    startRecordingWithAnswers();
    const QString recordingId = controller->current()->id;
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    shell.showHome(HomePage::meetings);
    shell.home().setMeeting(recordingId);
    QWidget* window = shell.window(Kind::home);
    QApplication::setActiveWindow(window);
    settle();
    auto* detail = window->findChild<MeetingDetail*>();
    ASSERT_TRUE(detail && detail->liveCard());
    QWidget* card = detail->liveCard();
    // A new answer builds its part of the card again, as it does while the user reads.
    QFuture<void> asked = controller->askLive(QStringLiteral("And who sends the price sheet?"));
    ASSERT_TRUE(testing::waitFor([&] { return asked.isFinished(); }));
    settle();
    QList<QWidget*> inCard;
    for (QWidget* stop : tabRound(*window, QStringLiteral("live card")))
        if (card->isAncestorOf(stop)) inCard << stop;
    ASSERT_GE(inCard.size(), 3);
    for (qsizetype i = 1; i < inCard.size(); ++i) {
        const QPoint before = inCard[i - 1]->mapTo(card, QPoint(0, 0));
        const QPoint after = inCard[i]->mapTo(card, QPoint(0, 0));
        EXPECT_TRUE(after.y() > before.y() || (after.y() == before.y() && after.x() > before.x()))
            << "Tab goes up from " << inCard[i - 1]->metaObject()->className() << " '"
            << spokenName(inCard[i - 1]).left(40).toStdString() << "' to "
            << inCard[i]->metaObject()->className() << " '" << spokenName(inCard[i]).left(40).toStdString()
            << "'";
    }
}

// While a meeting records, Tab goes from the page's search and links into its live card, what the
// user looks at first, and only then down the older meetings' cards; going back, the other way.
TEST_F(KeyboardWalk, DuringARecordingTabReachesTheLiveCardBeforeTheList) {
    startRecordingWithAnswers();
    const QString id = controller->current()->id;
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    QWidget* window = openHome(shell, HomePage::meetings);
    shell.home().setMeeting(id);
    settle();
    auto* detail = window->findChild<MeetingDetail*>();
    ASSERT_TRUE(detail && detail->liveCard());
    QWidget* live = detail->liveCard();
    auto* page = window->findChild<MeetingsPage*>();
    ASSERT_TRUE(page && !page->cards().isEmpty());
    const auto inList = [&](QWidget* stop) {
        for (MeetingCard* card : page->cards())
            if (card == stop || card->isAncestorOf(stop)) return true;
        return false;
    };
    for (const bool forward : {true, false}) {
        page->searchField()->setFocus(Qt::TabFocusReason);
        settle();
        QList<QWidget*> visited;
        for (int i = 0; i < 400 && (visited.isEmpty() || QApplication::focusWidget() != page->searchField());
             ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
            QCoreApplication::processEvents();
            ASSERT_TRUE(QApplication::focusWidget());
            if (!visited.contains(QApplication::focusWidget())) visited << QApplication::focusWidget();
        }
        if (!forward) std::reverse(visited.begin(), visited.end());
        qsizetype lastLive = -1, firstCard = -1;
        for (qsizetype i = 0; i < visited.size(); ++i) {
            if (live->isAncestorOf(visited[i])) lastLive = i;
            if (firstCard < 0 && inList(visited[i])) firstCard = i;
        }
        ASSERT_GE(lastLive, 0) << forward << ": Tab never reaches the live card";
        QString walk;
        for (QWidget* stop : visited)
            walk += QString::fromLatin1(stop->metaObject()->className()) + " '" + spokenName(stop).left(30) +
                    "', ";
        ASSERT_GE(firstCard, 0) << forward << ": Tab never reaches the list: " << walk.toStdString();
        EXPECT_LT(lastLive, firstCard)
            << (forward ? "Tab" : "Shift+Tab") << " reaches the card '"
            << spokenName(visited[firstCard]).left(40).toStdString() << "' before the live card";
    }
}

// Stop on the live card leaves the focus in the meeting it stopped, not on the sidebar's first row;
// a settings row opened from the palette keeps the first Tab below its section's title.
TEST_F(KeyboardWalk, TheFocusStaysWithWhatIsShown) {
    startRecordingWithAnswers();
    const QString id = controller->current()->id;
    context.toggleMeeting = [this] { controller->stop(); };
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    QWidget* window = openHome(shell, HomePage::meetings);
    shell.home().setMeeting(id);
    settle();
    QPushButton* stop = nullptr;
    for (auto* b : window->findChildren<QPushButton*>(QStringLiteral("stopRecording")))
        if (b->isVisibleTo(window)) stop = b;
    ASSERT_TRUE(stop);
    stop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stop, Qt::Key_Space);
    ASSERT_TRUE(testing::waitFor([&] { return !controller->isRecording(); }));
    settle();
    // Then, as the app's processing does once it starts, the meeting is marked and the live card goes.
    Meeting stopped = *store.meeting(id);
    stopped.status = Meeting::Status::processing;
    store.save(stopped);
    ASSERT_TRUE(testing::waitFor([&] {
        auto* shown = window->findChild<MeetingDetail*>();
        return !controller->isRecording() && shown && !shown->liveCard();
    }));
    settle();
    auto* detail = window->findChild<MeetingDetail*>();
    ASSERT_TRUE(detail);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "the focus went nowhere";
    EXPECT_TRUE(detail->isAncestorOf(focused) && focused->isVisible())
        << "Stop sent the focus to " << focused->metaObject()->className() << " '"
        << spokenName(focused).toStdString() << "'";

    shell.showSettings(SettingsTab::general, QStringLiteral("Engine"));
    settle();
    focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    SettingsKit::Form* form = nullptr;
    SettingsKit::Section* section = nullptr;
    for (QWidget* up = focused; up; up = up->parentWidget()) {
        if (!section) section = qobject_cast<SettingsKit::Section*>(up);
        if (!form) form = qobject_cast<SettingsKit::Form*>(up);
    }
    ASSERT_TRUE(form && section) << "the focus is on " << spokenName(focused).toStdString();
    QTest::keyClick(focused, Qt::Key_Tab);
    settle();
    EXPECT_GE(section->mapTo(form->viewport(), QPoint()).y(), 0)
        << "the first Tab scrolled the section's title out of sight, to "
        << spokenName(QApplication::focusWidget()).toStdString();
}

// Connecting by keyboard keeps the focus on the row's button, now "Disconnect", and its ring shows
// whole round it, not as a sliver at the edge of the box it sits in.
TEST_F(KeyboardWalk, TheRingShowsWholeRoundDisconnectAfterConnect) {
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    QWidget* window = openHome(shell, HomePage::settings);
    window->findChild<SettingsTabsStack*>()->setSegment(1);
    settle();
    QPushButton* button = nullptr;
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->accessibleName() == QStringLiteral("Connect Claude Desktop") && b->isVisibleTo(window))
            button = b;
    ASSERT_TRUE(button);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    // The file is edited off the main thread; the row shows the outcome when it is done.
    ASSERT_TRUE(testing::waitFor([&] { return button->text() == QStringLiteral("Disconnect"); }));
    settle();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Disconnect Claude Desktop"));
    ASSERT_EQ(FocusRing::ringed(), button);
    for (FocusRing* ring : window->findChildren<FocusRing*>()) {
        if (!ring->isVisible()) continue;
        EXPECT_TRUE(ring->geometry().contains(
            QRect(button->mapTo(ring->parentWidget(), QPoint(0, 0)), button->size())));
        EXPECT_TRUE(ring->parentWidget()->rect().contains(ring->geometry())) << "the ring is cut by its box";
    }
}

// A page opened from elsewhere (the palette, a menu, --open-page) takes the focus and its ring
// to its own sidebar row; Space there keeps the page.
TEST_F(KeyboardWalk, APageOpenedFromElsewhereTakesTheFocusToItsRow) {
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    QWidget* window = openHome(shell, HomePage::home);
    const auto row = [&](HomePage page) -> SidebarRow* {
        for (auto* r : window->findChildren<SidebarRow*>())
            if (r->page() == page) return r;
        return nullptr;
    };
    row(HomePage::home)->setFocus(Qt::TabFocusReason);
    for (const HomePage page : {HomePage::history, HomePage::settings, HomePage::home}) {
        shell.showHome(page);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), row(page)) << toRaw(page).toStdString();
        EXPECT_EQ(FocusRing::ringed(), row(page)) << toRaw(page).toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        EXPECT_EQ(shell.home().page(), page) << toRaw(page).toStdString();
    }
}

// Your Week reads out to a screen reader what it shows: its figures, the chart's days and the
// places talked in by their whole names.
TEST_F(KeyboardWalk, YourWeekReadsOutWhatItShows) {
    HistoryStore::shared().add(HistoryItem{
        QUuid::createUuid(), QDateTime::currentDateTime(),
        QStringLiteral("Some Enterprise Collaboration Suite Desktop Client For Linux (Flatpak Edition)"),
        QStringLiteral("com.example.suite"), QStringLiteral("raw words"), QStringLiteral("Three words here"),
        Tone::casual, 4.2, QStringLiteral("rules"), DictationMode::dictation, QStringLiteral("groq"), 850,
        std::nullopt});
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);
    shell.openStats();
    QWidget* window = shell.window(Kind::stats);
    settle();
    auto* view = window->findChild<StatsView*>();
    ASSERT_TRUE(view);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(read);
    EXPECT_NE(read->role(), QAccessible::Client);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Your week"));
    QStringList heard;
    for (int i = 0; i < read->childCount(); ++i) {
        QAccessibleInterface* part = read->child(i);
        ASSERT_TRUE(part && part->isValid());
        heard << part->text(QAccessible::Name);
        EXPECT_TRUE(view->rect().contains(view->mapFromGlobal(part->rect().center())))
            << heard.last().toStdString();
    }
    const QString all = heard.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral(" words spoken"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Last 14 days"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Some Enterprise Collaboration Suite Desktop Client For Linux "
                                            "(Flatpak Edition): ")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("All time: "))) << all.toStdString();
}

// A segment chosen through the bus, as a screen reader's toggle action chooses it, is applied as a
// click applies it: every segmented choice of the home window.
TEST_F(KeyboardWalk, ASegmentChosenThroughTheBusIsApplied) {
    Meeting ready = meeting(QStringLiteral("ready"));
    store.save(ready);
    struct Case {
        HomePage page;
        QString segment;
        std::function<bool(QWidget&)> applied;
    };
    const QList<Case> cases{
        {HomePage::appearance, QStringLiteral("Dark"),
         [](QWidget&) { return AppSettings::shared().appAppearance() == AppAppearance::dark; }},
        {HomePage::settings, SettingsTabs::segmentTitles(AppSettings::shared().showAdvanced()).value(1),
         [](QWidget& w) {
             auto* stack = w.findChild<SettingsTabsStack*>();
             return stack && stack->segment() == 1 && stack->picker()->current() == 1;
         }},
        {HomePage::meetings, QStringLiteral("Transcript"),
         [](QWidget& w) {
             auto* detail = w.findChild<MeetingDetail*>();
             return detail && detail->tab() == 1;
         }},
    };
    for (const Case& c : cases) {
        testing::MemoryPreferences defaults;
        ShellWindows shell(factories, defaults);
        shell.showHome(c.page);
        if (c.page == HomePage::meetings) shell.home().setMeeting(ready.id);
        QWidget* window = shell.window(Kind::home);
        settle();
        QAbstractButton* segment = nullptr;
        for (auto* b : window->findChildren<QAbstractButton*>())
            if (b->isCheckable() && b->text() == c.segment && b->isVisibleTo(window)) segment = b;
        ASSERT_TRUE(segment) << c.segment.toStdString();
        ASSERT_FALSE(segment->isChecked()) << c.segment.toStdString();
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(segment);
        ASSERT_TRUE(read && read->actionInterface());
        const QString toggle = QAccessibleActionInterface::toggleAction();
        ASSERT_TRUE(read->actionInterface()->actionNames().contains(toggle)) << c.segment.toStdString();
        read->actionInterface()->doAction(toggle);
        settle();
        EXPECT_TRUE(c.applied(*window)) << c.segment.toStdString() << " shows chosen but is not applied";
    }
    AppSettings::shared().setAppAppearance(AppAppearance::light);
    apply(AppAppearance::light);
}

TEST_F(KeyboardWalk, ReturnSpaceAndEscDoWhatTheFocusedControlAndTheWindowSay) {
    testing::MemoryPreferences defaults;
    ShellWindows shell(factories, defaults);

    // Onboarding: Return presses the step's main button, or the focused Back; Space flips a switch.
    OnboardingView* view = openOnboarding(shell, 1);
    ASSERT_TRUE(view);
    QWidget* onboarding = view->window();
    OnboardingKit::Button* back = view->footerButton(QStringLiteral("Back"));
    ASSERT_TRUE(back);
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Return);
    settle();
    EXPECT_TRUE(view->footerButton(QStringLiteral("Set up in a minute"))) << "Return on Back goes back";
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : onboarding, Qt::Key_Return);
    settle();
    EXPECT_TRUE(view->footerButton(QStringLiteral("Back"))) << "Return presses the main button";
    shell.window(Kind::onboarding)->close();

    // A talk-key chip pressed with Space keeps the focus, and Return still goes on.

    ShellWindows fresh(factories, defaults);
    view = openOnboarding(fresh, 2);
    ASSERT_TRUE(view);
    onboarding = view->window();
    OnboardingKit::Chip* chip = nullptr;
    for (auto* c : onboarding->findChildren<OnboardingKit::Chip*>())
        if (c->objectName().startsWith(QStringLiteral("keyChip:")) && c->isVisibleTo(onboarding)) chip = c;
    ASSERT_TRUE(chip);
    const QString chosen = chip->objectName();
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Space);
    settle();
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), chosen) << "the rebuilt chip has the focus again";
    EXPECT_EQ(OnboardingModel::keyLabel(AppSettings::shared().hotkey()),
              chosen.mid(QStringLiteral("keyChip:").size()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(onboarding->findChild<QWidget*>(QStringLiteral("step3"))) << "Return goes on after a chip";
    // On the languages step, Tab finds the language chips and Space chooses one.
    QList<QWidget*> visited = tabRound(*onboarding, QStringLiteral("languages"));
    OnboardingKit::Chip* language = nullptr;
    for (QWidget* w : visited)
        if (w->objectName().startsWith(QStringLiteral("lang:")))
            language = qobject_cast<OnboardingKit::Chip*>(w);
    ASSERT_TRUE(language);
    const QString code = language->objectName().mid(5);
    const bool had = AppSettings::shared().spokenLanguages().contains(code);
    language->setFocus(Qt::TabFocusReason);
    QTest::keyClick(language, Qt::Key_Space);
    settle();
    EXPECT_NE(AppSettings::shared().spokenLanguages().contains(code), had);

    // The Finish step: Space flips a switch; opening the upgrade brings it into view.
    fresh.window(Kind::onboarding)->close();
    ShellWindows finish(factories, defaults);
    view = openOnboarding(finish, 5);
    ASSERT_TRUE(view);
    onboarding = view->window();
    auto* toggle = onboarding->findChild<OnboardingKit::Toggle*>();
    ASSERT_TRUE(toggle);
    const bool was = toggle->isOn();
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    settle();
    ASSERT_TRUE(QApplication::focusWidget());
    auto* flipped = qobject_cast<OnboardingKit::Toggle*>(QApplication::focusWidget());
    ASSERT_TRUE(flipped);
    EXPECT_NE(flipped->isOn(), was);
    auto* disclosure = onboarding->findChild<OnboardingKit::Chip*>(QStringLiteral("upgradeDisclosure"));
    ASSERT_TRUE(disclosure);
    disclosure->setFocus(Qt::TabFocusReason);
    QTest::keyClick(disclosure, Qt::Key_Space);
    ASSERT_TRUE(testing::waitFor([&] {
        QWidget* upgrade = onboarding->findChild<QWidget*>(QStringLiteral("upgrade"));
        if (!upgrade || !upgrade->isVisible()) return false;
        auto* area = qobject_cast<QScrollArea*>(upgrade->parentWidget()->parentWidget()->parentWidget());
        const QRect shown = area ? area->viewport()->rect() : QRect();
        const QRect at(upgrade->mapTo(area ? area->viewport() : upgrade, QPoint(0, 0)), upgrade->size());
        return area && shown.contains(at);
    })) << "the opened upgrade scrolls into view";
    // Return in the key field checks the key and does not finish the onboarding.
    auto* key = onboarding->findChild<QLineEdit*>(QStringLiteral("groqKey"));
    ASSERT_TRUE(key);
    key->setFocus(Qt::TabFocusReason);
    QTest::keyClick(key, Qt::Key_Return);
    settle();
    EXPECT_TRUE(onboarding->isVisible());

    // Esc closes every window a user reads or answers and dismisses, wherever the focus is in it;
    // the windows worked in stay.
    const QList<std::pair<Kind, bool>> escapes{{Kind::stats, true},       {Kind::feedback, true},
                                               {Kind::practice, true},    {Kind::home, false},
                                               {Kind::scratchpad, false}, {Kind::onboarding, false}};
    for (const auto& [kind, closes] : escapes) {
        const auto open = [&finish, kind = kind]() -> QWidget* {
            switch (kind) {
            case Kind::stats:
                finish.openStats();
                break;
            case Kind::feedback:
                finish.openFeedback();
                break;
            case Kind::practice:
                finish.openPractice();
                break;
            case Kind::home:
                finish.showHome(HomePage::history);
                break;
            case Kind::scratchpad:
                finish.openScratchpad();
                break;
            case Kind::onboarding:
                finish.showOnboarding(3);
                break;
            }
            QWidget* window = finish.window(kind);
            if (window) activate(window);
            return window;
        };
        // With the focus where the window puts it, then in each of its text boxes.
        QWidget* window = open();
        ASSERT_TRUE(window) << int(kind);
        const auto boxes = [&] {
            QList<QWidget*> out;
            for (QWidget* w : window->findChildren<QWidget*>())
                if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) &&
                    w->isVisibleTo(window))
                    out << w;
            return out;
        };
        const qsizetype count = boxes().size();
        for (qsizetype i = -1; i < count; ++i) {
            window = open();
            if (i >= 0 && i < boxes().size()) boxes().at(i)->setFocus(Qt::TabFocusReason);
            QWidget* at = QApplication::focusWidget();
            QTest::keyClick(at ? at : window, Qt::Key_Escape);
            settle();
            EXPECT_EQ(window->isVisible(), !closes)
                << int(kind) << ": Esc in " << (at ? at->metaObject()->className() : "the window");
        }
        window->close();
        settle();
    }
    // A file transcription's result, a window of its own.
    FileResultModel fileModel(QStringLiteral("interview.m4a"));
    FileResultView result(&fileModel);
    result.show();
    activate(&result);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &result, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(result.isVisible()) << "Esc closes a file's result";
    // In the feedback message Tab moves on instead of typing a tab.
    finish.openFeedback();
    activate(finish.window(Kind::feedback));
    auto* message = finish.window(Kind::feedback)->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(message);
    message->setFocus(Qt::TabFocusReason);
    QTest::keyClick(message, Qt::Key_Tab);
    EXPECT_FALSE(message->hasFocus());
    EXPECT_FALSE(message->toPlainText().contains(QLatin1Char('\t')));
    // Put away, so the window manager cannot hand the keyboard back to it under the next window.
    finish.window(Kind::feedback)->close();
    settle();

    // The e-mail sheet: the focus starts at To, Tab goes down the form as it reads and on out of
    // the body without typing a tab.
    const ActionProposal email = ActionProposal::make(
        ActionProposal::Kind::email, QStringLiteral("c1"), QStringLiteral("Send the deck to Marisol"),
        QStringLiteral("Deck for Marisol"), QStringLiteral("Hi Marisol, here is the deck."),
        QStringLiteral("marisol@example.com"), QStringLiteral("smart-model"));
    ProposalSheet sheet(email, nullptr, nullptr, pictures.filePath(QStringLiteral("inbox.json")));
    sheet.show();
    activate(&sheet);
    QLineEdit* to = nullptr;
    for (QLineEdit* field : sheet.findChildren<QLineEdit*>())
        if (field->text() == email.to) to = field;
    auto* subject = sheet.findChild<QLineEdit*>(QStringLiteral("title"));
    auto* body = sheet.findChild<QPlainTextEdit*>();
    ASSERT_TRUE(to && subject && body);
    EXPECT_EQ(QApplication::focusWidget(), to);
    to->setFocus(Qt::TabFocusReason);
    QTest::keyClick(to, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), subject);
    QTest::keyClick(subject, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), body);
    QTest::keyClick(body, Qt::Key_Tab);
    EXPECT_FALSE(body->hasFocus());
    EXPECT_FALSE(body->toPlainText().contains(QLatin1Char('\t')));
    sheet.close();

    // The empty scratchpad's New Note takes Return.
    finish.openScratchpad();
    QWidget* pad = finish.window(Kind::scratchpad);
    activate(pad);
    auto* scratchpad = pad->findChild<ScratchpadView*>();
    ASSERT_TRUE(scratchpad);
    ASSERT_FALSE(scratchpad->showsEditor());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : pad, Qt::Key_Return);
    settle();
    EXPECT_TRUE(scratchpad->showsEditor());
}

// A settings entry chosen in the palette opens its page, built afresh and not yet shown, with
// the row it names in sight, at the window's default and smallest size.
TEST_F(WindowFit, ASettingsEntryOpensItsPageWithItsRowInSight) {
    for (const QString& entry : {QStringLiteral("Engine"), QStringLiteral("Microphone")}) {
        for (const bool smallest : {false, true}) {
            const std::string where = entry.toStdString() + (smallest ? " at the smallest size" : "");
            testing::MemoryPreferences defaults;
            ShellWindows shell(factories, defaults);
            if (smallest) {
                // The window is made at its smallest size, then asked for the entry.
                shell.showHome(HomePage::dictionary);
                shell.window(Kind::home)->resize(shell.window(Kind::home)->minimumSize());
                settle();
            }
            shell.showSettings(SettingsTab::general, entry);
            QWidget* window = shell.window(Kind::home);
            ASSERT_TRUE(window) << where;
            QWidget* row = nullptr;
            SettingsKit::Form* form = nullptr;
            const auto inSight = [&] {
                row = nullptr;
                for (QWidget* w : window->findChildren<QWidget*>(QStringLiteral("row:") + entry))
                    if (w->isVisibleTo(window)) row = w;
                form = row ? qobject_cast<SettingsKit::Form*>(row->parentWidget()) : nullptr;
                for (QWidget* up = row; up && !form; up = up->parentWidget())
                    form = qobject_cast<SettingsKit::Form*>(up);
                if (!form) return false;
                const QRect r(row->mapTo(form->viewport(), QPoint()), row->size());
                return form->viewport()->rect().contains(r);
            };
            EXPECT_TRUE(testing::waitFor(inSight)) << where;
            settle();
            EXPECT_TRUE(inSight()) << where << ": it did not stay in sight";
            // The row takes the window's focus, so the first Tab goes on from it.
            ASSERT_TRUE(row) << where;
            QWidget* focused = window->focusWidget();
            const auto inRow = [&entry](QWidget* w) {
                for (; w; w = w->parentWidget())
                    if (w->objectName() == QStringLiteral("row:") + entry) return true;
                return false;
            };
            EXPECT_TRUE(inRow(focused)) << where << ": the focus is on "
                                        << (focused ? focused->metaObject()->className() +
                                                          (" '" + spokenName(focused) + "'").toStdString()
                                                    : std::string("nothing"));
            // Its section's title shows above it where the window is tall enough for both.
            SettingsKit::Section* section = nullptr;
            for (QWidget* up = row; up && !section; up = up->parentWidget())
                section = qobject_cast<SettingsKit::Section*>(up);
            if (section && !smallest) {
                EXPECT_GE(section->mapTo(form->viewport(), QPoint()).y(), 0)
                    << where << ": its title is out of sight";
            }
            if (qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR"))
                window->grab().save(
                    QStringLiteral("%1/settings-entry-%2%3.png")
                        .arg(qEnvironmentVariable("TALVOREN_VIEW_DIR"), entry, smallest ? "-smallest" : ""));
        }
    }
}

} // namespace
} // namespace talvoren
