#include "HomeFixture.h"

#include "home/AppearanceTab.h"
#include "home/HomeKit.h"
#include "home/HomePageView.h"
#include "home/HomeView.h"
#include "home/MeetingsPage.h"
#include "support/ProbeWindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
    QList<TalvCard*> results;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            results = dashboard->findChildren<TalvCard*>("meetingResult");
            return results.size() == 2 && results.last()->isVisible();
        },
        5000));
    click(results.last());
    ASSERT_TRUE(testing::waitFor([&] { return router.page() == HomePage::meetings; }, 5000));
    EXPECT_EQ(router.meeting(), QString("demo-acme"));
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

} // namespace
} // namespace talvoren
