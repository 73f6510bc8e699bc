#include "HomeFixture.h"

#include "commitments/AgentInbox.h"
#include "commitments/CommitmentsView.h"
#include "commitments/ProposalSheet.h"
#include "home/AppearanceTab.h"
#include "home/HomePageView.h"
#include "home/HomeView.h"
#include "home/MeetingsPage.h"
#include "home/SearchResults.h"
#include "platform/KeyInput.h"
#include "support/ProbeWindow.h"
#include "ui/HomeKit.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib names an event KeyPress; the toolkit's is meant below.
#undef KeyPress

namespace talvoren {
namespace {

// The home window on the private X display, driven by the display's own pointer and keyboard.
class HomeDesktopTest : public testing::HomeFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the private X display";
        ASSERT_TRUE(m_lock.isLocked());
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
    }

    // Shows `window` and waits until it has the keyboard focus.
    void present(QWidget& window) {
        window.show();
        window.raise();
        window.activateWindow();
        ASSERT_TRUE(testing::waitFor([&] { return window.isActiveWindow(); }, 10000));
    }
    void click(QWidget* widget) {
        const QPoint global = widget->mapToGlobal(widget->rect().center());
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }
    void type(const QString& text) {
        for (const QChar c : text) {
            const KeySym sym =
                c == QLatin1Char(' ') ? XK_space : XStringToKeysym(QString(c).toLatin1().constData());
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), True, CurrentTime);
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), False, CurrentTime);
        }
        XFlush(m_display);
    }

    testing::DesktopLock m_lock;
    Display* m_display = nullptr;
};

TEST_F(HomeDesktopTest, SidebarNavigationAndDashboardSearch) {
    fill();
    HomeView view(context);
    present(view);
    SidebarRow* meetingsRow = nullptr;
    for (SidebarRow* row : view.rows())
        if (row->page() == HomePage::meetings) meetingsRow = row;
    ASSERT_TRUE(meetingsRow);
    click(meetingsRow);
    ASSERT_TRUE(testing::waitFor([&] { return router.page() == HomePage::meetings; }, 5000));
    ASSERT_TRUE(
        testing::waitFor([&] { return qobject_cast<MeetingsPage*>(view.currentPage()) != nullptr; }, 5000));
    EXPECT_TRUE(meetingsRow->isSelected());

    for (SidebarRow* row : view.rows())
        if (row->page() == HomePage::home) click(row);
    ASSERT_TRUE(
        testing::waitFor([&] { return qobject_cast<HomePageView*>(view.currentPage()) != nullptr; }, 5000));
    auto* dashboard = qobject_cast<HomePageView*>(view.currentPage());
    QCoreApplication::processEvents();
    click(dashboard->searchField());
    ASSERT_TRUE(testing::waitFor([&] { return dashboard->searchField()->hasFocus(); }, 5000));
    type("acme");
    ASSERT_TRUE(testing::waitFor([&] { return dashboard->searchField()->text() == "acme"; }, 5000));
    EXPECT_TRUE(dashboard->showsResults());
    // The results are painted: the second meeting's card is clicked where it is painted.
    QRect second;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            auto* results = dashboard->findChild<SearchResults*>();
            if (!results || !results->isVisible() || dashboard->isSearching()) return false;
            QList<QRect> cards;
            for (const PaintedItems::Item& part : results->parts())
                if (part.role == QAccessible::Button)
                    cards << QRect(results->mapToGlobal(part.rect.topLeft()), part.rect.size());
            if (cards.size() != 2) return false;
            second = cards.last();
            return true;
        },
        5000));
    XTestFakeMotionEvent(m_display, -1, second.center().x(), second.center().y(), CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(testing::waitFor([&] { return router.page() == HomePage::meetings; }, 5000));
    EXPECT_EQ(router.meeting(), QString("demo-acme"));
}

// Each key's results are painted once: the page's layout giving the results their new height a
// turn later paints none of what shows again.
TEST_F(HomeDesktopTest, EveryKeyPaintsItsResultsOnce) {
    fill();
    HomeView view(context);
    present(view);
    auto* dashboard = qobject_cast<HomePageView*>(view.currentPage());
    ASSERT_TRUE(dashboard);
    auto* results = dashboard->findChild<SearchResults*>();
    ASSERT_TRUE(results);
    // Paints of the results' top, where the first row shows; the backdrop's waves, which move on
    // their own, repaint only a band lower down.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->rect().top() == 0)
                ++count;
            return false;
        }
    } paints;
    results->installEventFilter(&paints);
    click(dashboard->searchField());
    ASSERT_TRUE(testing::waitFor([&] { return dashboard->searchField()->hasFocus(); }, 5000));
    QString typed;
    // Results that grow from none, shrink, and grow again. At "ac" the page's scroll bar goes, and
    // the results, wider, are laid out and painted again.
    for (const QString key : {"a", "c", "m", "e", "\b", "\b"}) {
        QCoreApplication::processEvents();
        paints.count = 0;
        if (key == QLatin1String("\b")) {
            typed.chop(1);
            const KeyCode backspace = XKeysymToKeycode(m_display, XK_BackSpace);
            XTestFakeKeyEvent(m_display, backspace, True, CurrentTime);
            XTestFakeKeyEvent(m_display, backspace, False, CurrentTime);
            XFlush(m_display);
        } else {
            typed += key;
            type(key);
        }
        ASSERT_TRUE(testing::waitFor(
            [&] {
                return results->finds().trimmed == typed && !dashboard->isSearching() && paints.count > 0 &&
                       results->height() == results->heightForWidth(results->width());
            },
            5000))
            << qPrintable(typed);
        // What the new height would paint is painted by now.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (typed != QLatin1String("ac")) {
            EXPECT_EQ(paints.count, 1) << qPrintable(typed);
        }
    }
}

// The first text field to take the focus has the input method make ready what its first key would:
// the key of no symbol that does it reaches the field between the click and the typing, and types,
// searches and moves nothing.
TEST_F(HomeDesktopTest, TheFirstFieldIsMadeReadyForKeysAndTypesNothing) {
    fill();
    KeyInput::prepareOnFirstField();
    HomeView view(context);
    present(view);
    auto* dashboard = qobject_cast<HomePageView*>(view.currentPage());
    ASSERT_TRUE(dashboard);
    QLineEdit* field = dashboard->searchField();
    struct Keys final : QObject {
        QList<int> scanCodes;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress)
                scanCodes << int(static_cast<QKeyEvent*>(event)->nativeScanCode());
            return false;
        }
    } keys;
    field->installEventFilter(&keys);
    int edits = 0;
    QObject::connect(field, &QLineEdit::textEdited, field, [&] { ++edits; });
    click(field);
    ASSERT_TRUE(testing::waitFor([&] { return keys.scanCodes == QList<int>{8}; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(edits, 0);
    EXPECT_FALSE(dashboard->showsResults());
    EXPECT_EQ(router.page(), HomePage::home);
    EXPECT_TRUE(field->hasFocus());

    // Once only: typing types, and no second such key comes.
    type("acme");
    ASSERT_TRUE(testing::waitFor([&] { return field->text() == "acme"; }, 5000));
    EXPECT_EQ(keys.scanCodes.count(8), 1);
}

TEST_F(HomeDesktopTest, ThemeExportAndImportThroughFiles) {
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* themes = new AppearanceTab(settings);
    window.setWidget(themes); // owned by the window
    AppearanceTab& tab = *themes;
    window.resize(760, 900);
    QString exportPath = dir.filePath("mine.talvorentheme");
    QString proposed;
    tab.chooseExport = [&](const QString& name) {
        proposed = name;
        return exportPath;
    };
    tab.chooseImport = [&] { return exportPath; };
    present(window);

    auto* name = tab.findChild<QLineEdit*>("themeName");
    click(name);
    ASSERT_TRUE(testing::waitFor([&] { return name->hasFocus(); }, 5000));
    name->selectAll();
    type("mine");
    ASSERT_TRUE(testing::waitFor([&] { return settings.customTheme().name == "mine"; }, 5000));

    auto* exportButton = tab.findChild<QPushButton*>("exportTheme");
    click(exportButton);
    ASSERT_TRUE(testing::waitFor([&] { return tab.message() == "Exported"; }, 5000));
    EXPECT_EQ(proposed, "mine.talvorentheme");
    EXPECT_TRUE(QFile::exists(exportPath));

    click(tab.findChild<QPushButton*>("importTheme"));
    ASSERT_TRUE(testing::waitFor([&] { return tab.message() == "Imported \u201Cmine\u201D"; }, 5000));
    ASSERT_EQ(settings.savedThemes().size(), 1);
    ASSERT_TRUE(testing::waitFor([&] { return tab.findChild<QWidget*>("yourThemes")->isVisible(); }, 5000));

    // A file of 10,000 bytes is refused whatever it holds, and nothing changes.
    QFile big(dir.filePath("big.talvorentheme"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray bytes = settings.customTheme().encodeFile();
    bytes.append(QByteArray(10000 - bytes.size(), ' '));
    big.write(bytes);
    big.close();
    exportPath = big.fileName();
    click(tab.findChild<QPushButton*>("importTheme"));
    ASSERT_TRUE(testing::waitFor([&] { return tab.message() == "That isn't a Talvoren theme"; }, 5000));
    EXPECT_EQ(settings.savedThemes().size(), 1);
}

TEST_F(HomeDesktopTest, ReviewSheetApprovesPutsOffAndDismissesAgainstTheInbox) {
    const QString inbox = dir.filePath("agent-inbox.json");
    const auto proposal = [](ActionProposal::Kind kind, const QString& title) {
        return ActionProposal::make(kind, "c1", "Send Acme the quote", title, "Body", "marisol@acme.test",
                                    "model-x");
    };
    ASSERT_TRUE(AgentInbox::add(proposal(ActionProposal::Kind::email, "Quote"), inbox));
    ASSERT_TRUE(AgentInbox::add(proposal(ActionProposal::Kind::note, "Security questionnaire"), inbox));

    std::mutex mutex;
    QStringList carriedOut;
    CommitmentsView::Services services;
    services.inboxPath = inbox;
    services.commitmentsFile = dir.filePath("commitments.json");
    services.now = [this] { return now; };
    services.approve = [&](const ActionProposal& p, const CancellationToken&) {
        std::lock_guard lock(mutex);
        carriedOut << p.title;
        return QStringLiteral("Opened \u201C%1\u201D in Mail.").arg(p.title);
    };
    CommitmentsView view(store, standard, services, nullptr);
    view.resize(700, 800);
    present(view);
    const auto reviewButton = [&](const QString& title) -> QPushButton* {
        for (QWidget* card : view.findChildren<QWidget*>("proposal")) {
            const QList<QLabel*> labels = card->findChildren<QLabel*>();
            if (std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == title; }))
                for (QPushButton* button : card->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("Review\u2026")) return button;
        }
        return nullptr;
    };
    const auto openSheet = [&](const QString& title) -> ProposalSheet* {
        // The list is built again when the inbox file changes; a click on a card it is replacing
        // is lost, so the card is found and clicked again, as a user would.
        for (int attempt = 0; attempt < 3 && !view.sheet(); ++attempt) {
            QPushButton* button = nullptr;
            if (!testing::waitFor([&] { return (button = reviewButton(title)) && button->isVisible(); },
                                  5000))
                return nullptr;
            click(button);
            testing::waitFor([&] { return view.sheet() != nullptr; }, 3000);
        }
        if (!testing::waitFor([&] { return view.sheet() && view.sheet()->isActiveWindow(); }, 10000))
            return nullptr;
        return view.sheet();
    };

    // Correct the title, then approve: the proposal is carried out and leaves the inbox.
    ProposalSheet* sheet = openSheet("Quote");
    ASSERT_TRUE(sheet);
    auto* title = sheet->findChild<QLineEdit*>("title");
    click(title);
    ASSERT_TRUE(testing::waitFor([&] { return title->hasFocus(); }, 5000));
    title->end(false);
    type(" for forty seats");
    ASSERT_TRUE(testing::waitFor([&] { return title->text() == "Quote for forty seats"; }, 5000));
    click(sheet->findChild<QPushButton*>("approve"));
    ASSERT_TRUE(testing::waitFor([&] { return AgentInbox::load(inbox).size() == 1; }, 10000));
    ASSERT_TRUE(testing::waitFor([&] { return view.note().has_value(); }, 10000));
    EXPECT_EQ(*view.note(), QString("Opened \u201CQuote for forty seats\u201D in Mail."));
    ASSERT_TRUE(testing::waitFor([&] { return !view.sheet(); }, 10000));
    // The list drops the card it carried out, and the next card moves up into its place.
    ASSERT_TRUE(testing::waitFor([&] { return !reviewButton("Quote"); }, 10000));

    // "Not now" keeps it waiting; Dismiss removes it without carrying it out.
    sheet = openSheet("Security questionnaire");
    ASSERT_TRUE(sheet);
    click(sheet->findChild<QPushButton*>("notNow"));
    ASSERT_TRUE(testing::waitFor([&] { return !view.sheet(); }, 10000));
    EXPECT_EQ(AgentInbox::load(inbox).size(), 1);
    sheet = openSheet("Security questionnaire");
    ASSERT_TRUE(sheet);
    click(sheet->findChild<QPushButton*>("dismiss"));
    ASSERT_TRUE(testing::waitFor([&] { return AgentInbox::load(inbox).isEmpty(); }, 10000));
    ASSERT_TRUE(testing::waitFor([&] { return !view.sheet(); }, 10000));
    QThreadPool::globalInstance()->waitForDone();
    std::lock_guard lock(mutex);
    EXPECT_EQ(carriedOut, QStringList{"Quote for forty seats"});
}

} // namespace
} // namespace talvoren
