/*
 * Builds the settings window's tabs and rows offscreen over in-memory stores and checks what they
 * draw and say. The fixture fills one AppSettings with sample data, and its render helper draws a
 * widget in a light and a dark look, then compares the two pictures. Other checks measure the edge
 * of the history search field, the size of small print, and the wording and switches that depend
 * on whether the desktop shows a tray. The look and the tray presence outlive a single test, so
 * the tests that change them set them back before they end.
 */
#include "settings-window/AdvancedTab.h"
#include "settings-window/ConnectRow.h"
#include "settings-window/DictionaryTab.h"
#include "settings-window/HistoryTab.h"
#include "settings-window/MeetingsTab.h"
#include "settings-window/ModelRows.h"
#include "settings-window/SnippetsTab.h"
#include "settings-window/SpokenLanguagesRow.h"
#include "settings-window/ToneTab.h"
#include "ui/SettingsKit.h"
#include "ui/ViewStyle.h"

#include "meetings/VoiceBook.h"
#include "settings/AppSettings.h"
#include "settings/TrayPresence.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "shell/ViewRender.h"
#include "support/FakeSyncService.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"
#include "web/FolderSync.h"
#include "web/ShareSync.h"

#include <QLayout>
#include <QPoint>
#include <QTemporaryDir>

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "SettingsFixture.h"

namespace talvoren {
namespace {

// HistoryRedo needs a card at construction. The callbacks do nothing because no test here starts a
// redo.
struct NoCard : RedoCard {
    void showLoading(const QString&, const QString&) override {}
    void showAnswer(const QString&) override {}
    void showFailure(const QString&) override {}
};

// Every page and row rendered offscreen in light and dark, with data, for looking at.
class ViewsTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so a change one test makes to these settings
    // never reaches the next.
    ViewsTest() {
        settings.setDictionary({"Kubernetes", "Siobhan", "Talvoren", "PostgreSQL", "Nguyễn", "gRPC", "Dall-E",
                                "Anthropic", "Zoë"});
        // The count-and-value constructor gives 250 equal strings, so this list is long and full
        // of duplicates.
        settings.setKnownNames(QStringList(250, QStringLiteral("Name")));
        // The second expansion spans three lines, so the snippets page is also laid out with text
        // that does not fit one line.
        settings.setSnippets({Snippet("my calendar link", "https://cal.example.com/ana"),
                              Snippet("sign off", "Best,\nAna\n{date}")});
        settings.setSpokenLanguages({"en", "hi"});
        AppToneRule rule;
        rule.bundleID = "com.apple.mail";
        rule.appName = "Mail";
        rule.tone = Tone::formal;
        // The setter replaces the whole list, so the built-in tone rules are gone and Mail's is
        // the one rule left.
        settings.setToneRules({rule});
    }
    // Takes a factory instead of a widget, because each call hands a new view over to
    // renderLightAndDark. The factory must therefore be callable more than once, and what it
    // captures must outlive the call.
    void render(const char* name, const std::function<std::unique_ptr<QWidget>()>& make, int width = 640) {
        const auto [light, dark] = testing::renderLightAndDark(QString::fromLatin1(name), [&] {
            std::unique_ptr<QWidget> view = make();
            // The width is fixed before any height is asked for, since wrapped text needs more
            // height the narrower it is.
            view->setFixedWidth(width);
            // A scrolling page is shown whole: as tall as what it holds.
            auto* form = view->findChild<SettingsKit::Form*>();
            // A form scrolls, so its own size says little about the length of the page; the widget
            // inside it is measured instead.
            QWidget* content = form ? form->widget() : view.get();
            // The view has not been shown yet, so its layout is run by hand; otherwise the sizes
            // read below could be out of date.
            if (content->layout()) content->layout()->activate();
            const int height =
                content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
            // The larger of the two heights wins, and a form gets 4 pixels more. With a height for
            // width of 900 and a hint of 870, a form is made 904 high and a plain row 900.
            view->setFixedHeight(std::max(height, content->sizeHint().height()) + (form ? 4 : 0));
            return view;
        });
        EXPECT_FALSE(light.isNull()) << name;
        // The comparison is strict, so a view that ignores the look and draws the same picture
        // twice fails here.
        EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark)) << name;
    }

    QTemporaryDir dir;
    testing::MemoryPreferences standard, scratch, usagePrefs, prefs;
    testing::MemorySecretStore secrets;
    // Declared after the stores it is built on: members are constructed in order of declaration
    // and destroyed in reverse, so the stores outlive the settings. The empty LocaleInfo keeps the
    // machine's own region and languages out of the pictures.
    AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
    testing::MemoryClipboard clipboard;
    testing::FakeSyncService service;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    NoCard card;
    // Built from the card, which therefore has to stay declared above it.
    HistoryRedo redo{card};
};

// The steps share one store and depend on their order: two items are added and drawn, the search
// field is measured, and the store is then emptied for the last picture.
TEST_F(ViewsTest, HistoryPage) {
    UsageStats usage(
        usagePrefs, [] { return QDateTime::currentDateTime(); }, nullptr);
    HistoryStore store(dir.path());
    // The first callback hands out usage by reference. Locals are destroyed in reverse order, so
    // usage, declared earlier, is still there for as long as counting lives.
    UsageCounter counting(
        store, [&]() -> UsageStats& { return usage; }, [](const QString&) {});
    HistoryItem a;
    a.date = QDateTime(QDate(2026, 12, 16), QTime(9, 41), Qt::UTC);
    a.appName = "Slack";
    a.bundleID = "com.tinyspeck.slackmacgap";
    a.raw = "um so I I think we should ship it on friday";
    a.text = "I think we should ship it on Friday.";
    a.duration = 4.2;
    a.cleanup = "api";
    a.transcriber = "groq-whisper";
    a.latencyMs = 1234;
    store.add(a);
    HistoryItem b = a;
    // The copy took over the first item's id as well, so it needs a new one to count as a separate
    // item.
    b.id = QUuid::createUuid();
    b.appName.clear();
    b.mode = DictationMode::command;
    b.raw = "make this shorter";
    b.text = "Ship Friday.";
    b.transcriber = "apple-speech";
    b.cleanup = "rules";
    // Latency is optional; this item has none, while the first has 1234 ms, so the page is drawn
    // with both kinds.
    b.latencyMs.reset();
    store.add(b);
    render("history-tab", [&] {
        return std::make_unique<HistoryTab>(HistoryServices{
            store, clipboard, redo, [this] { return Pipeline::Settings::from(settings); }, {}});
    });

    // The search field's edge stands out from the page in both looks (in dark it once all but
    // vanished): the strongest step across its top edge, in lightness.
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        // The look is set before the tab is built, so the tab is created and polished in the look
        // being measured.
        apply(look);
        HistoryTab tab(HistoryServices{
            store, clipboard, redo, [this] { return Pipeline::Settings::from(settings); }, {}});
        // With this attribute show() still lays the tab out, but no window appears on the screen.
        tab.setAttribute(Qt::WA_DontShowOnScreen);
        tab.resize(640, 480);
        tab.show();
        // Lets the events queued by show() run, so the picture and the field's position below are
        // taken from a settled layout.
        QCoreApplication::processEvents();
        const QImage image = tab.grab().toImage();
        auto* search = tab.findChild<QWidget*>(QStringLiteral("historySearch"));
        ASSERT_TRUE(search);
        // The field's position is relative to its parent, while the picture covers the whole tab,
        // so its corner is mapped to the tab's coordinates.
        const QRect at(search->mapTo(&tab, QPoint(0, 0)), search->size());
        const int x = at.center().x();
        // Sampled 3 pixels above the field, where the page's own colour shows.
        const int page = QColor(image.pixel(x, at.top() - 3)).lightness();
        int step = 0;
        // Looks at three pixel rows, as the edge may fall on any of them. With a page lightness of
        // 30 and rows of 30, 42 and 38 the step is 12, which passes; rows of 30, 36 and 38 give 8,
        // which fails.
        for (int y = at.top(); y <= at.top() + 2; ++y)
            step = std::max(step, std::abs(QColor(image.pixel(x, y)).lightness() - page));
        EXPECT_GE(step, 10) << (look == AppAppearance::dark ? "dark" : "light");
    }
    apply(AppAppearance::light);

    // No id is given, which empties the store for the picture of the page without items.
    store.remove(std::nullopt);
    render("history-tab-empty", [&] {
        return std::make_unique<HistoryTab>(HistoryServices{
            store, clipboard, redo, [this] { return Pipeline::Settings::from(settings); }, {}});
    });
}

TEST_F(ViewsTest, DictionaryAndSnippets) {
    render("dictionary-tab",
           [&] { return std::make_unique<DictionaryTab>(settings, [] { return NameBook::Result{}; }); });
    // The Names section's description and import note are small print under its title.
    DictionaryTab tab(settings, [] { return NameBook::Result{}; });
    // The labels are found by object name, so renaming them in the tab makes the assertion below
    // fail.
    for (const char* name : {"namesAbout", "namesNote"}) {
        auto* label = tab.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->font().pixelSize(), ViewStyle::caption().pixelSize()) << name;
    }
    render("snippets-tab", [&] { return std::make_unique<SnippetsTab>(settings); });
}

TEST_F(ViewsTest, WritingStyle) {
    // An empty list of running programs keeps the page independent of what runs on the machine.
    render("tone-tab",
           [&] { return std::make_unique<ToneTab>(settings, [] { return QList<RunningApplication>{}; }); });
}

TEST_F(ViewsTest, MeetingsTab) {
    QTemporaryDir voicesDir;
    VoiceStore voices(voicesDir.filePath("voices.json"));
    VoiceBook book;
    book.people << VoiceBook::Person{"Priya", {0.1f}, 3, QDateTime::currentDateTimeUtc()}
                << VoiceBook::Person{"Ana", {0.1f}, 1, QDateTime::currentDateTimeUtc()};
    // The book is filled before the tab is built, so the tab finds both people when it is made.
    voices.setBook(book);
    // One client's file listed, the other's past what a client's settings can be.
    McpClientConfig mcp{[](const QString& path) { return path.endsWith("mcp.json"); },
                        {},
                        {},
                        [](const QString& path) {
                            // Only the end of the path counts, so config files that happen to be
                            // on the machine have no influence.
                            return path.endsWith("claude_desktop_config.json")
                                       ? QStringLiteral(
                                             "The file is over 4 MB, larger than any client's settings.")
                                       : QString();
                        }};
    render("meetings-tab", [&] {
        return std::make_unique<MeetingsTab>(MeetingsTab::Services{
            settings, voices, secrets, clipboard, mcp, {}, {}, QStringLiteral("/usr/bin/talvoren")});
    });
}

// On a desktop that shows no tray icons, the tabs say what is true there: meeting notes start
// from the window's Menu button, and the taskbar switch, which changes nothing there (the window
// opens at every start), says so and cannot be turned.
TEST_F(ViewsTest, WithoutATrayTheTabsSayWhatIsTrueThere) {
    QTemporaryDir voicesDir;
    VoiceStore voices(voicesDir.filePath("voices.json"));
    McpClientConfig mcp{[](const QString&) { return false; }, {}, {}, {}};
    // Joins the text of the labels at any depth, one per line. Check boxes are not labels, so
    // their captions are not part of the result.
    const auto texts = [](const QWidget& view) {
        QStringList out;
        for (const QLabel* label : view.findChildren<QLabel*>())
            out << label->text();
        return out.join(QLatin1Char('\n'));
    };
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "a tray" : "no tray");
        // Set before the tabs are built, so each round's tabs are created under the presence it
        // checks.
        TrayPresence::shared().setShown(tray);
        MeetingsTab meetings(MeetingsTab::Services{
            settings, voices, secrets, clipboard, mcp, {}, {}, QStringLiteral("/usr/bin/talvoren")});
        EXPECT_TRUE(texts(meetings).contains(
            tray ? "Start from the tray icon during any call"
                 : "Start from the Menu button in Talvoren's window during any call"))
            << texts(meetings).toStdString();
        testing::SettingsFixture f;
        GeneralTab general(f.services());
        auto* dock = general.findChild<QCheckBox*>("showInDock");
        ASSERT_TRUE(dock);
        EXPECT_EQ(dock->isEnabled(), tray);
        EXPECT_EQ(texts(general).contains("Off: Talvoren lives only in the tray."), tray);
        EXPECT_EQ(
            texts(general).contains("This desktop shows no tray icons, so the window opens at every start."),
            !tray);
        if (!tray) {
            // The meetings tab must not mention a tray at all. The general tab's own notice
            // contains "tray icons", so the next check looks for the narrower "in the tray".
            EXPECT_FALSE(texts(meetings).contains("tray")) << texts(meetings).toStdString();
            EXPECT_FALSE(texts(general).contains("in the tray")) << texts(general).toStdString();
        }
    }
    // The presence is shared by the whole process, so it is left as shown for the tests that
    // follow.
    TrayPresence::shared().setShown(true);
}

TEST_F(ViewsTest, AdvancedTab) {
    ShareSync shareSync(settings, secrets, *http, service.url());
    FolderSync folderSync(settings);
    render("advanced-tab-off", [&] {
        return std::make_unique<AdvancedTab>(
            AdvancedTab::Services{settings, shareSync, folderSync, clipboard, prefs, {}, {}, {}, {}, {}},
            true);
    });
    // Turned on only after the first picture, so the same sync objects serve both the off and the
    // on page.
    shareSync.turnOn(QStringLiteral("R5TW-H8NB-3ZPY-K6VM"));
    // The round borrows the HTTP client; it ends before the test does.
    ASSERT_TRUE(testing::waitFor([&] { return !shareSync.busy(); }));
    settings.setSyncFolder(dir.filePath("Team"));
    render("advanced-tab-on", [&] {
        return std::make_unique<AdvancedTab>(
            AdvancedTab::Services{settings, shareSync, folderSync, clipboard, prefs, {}, {}, {}, {}, {}});
    });
}

TEST_F(ViewsTest, ModelAndLanguageRows) {
    // Both switches are set before the rows are built, so the rows are drawn turned on.
    settings.setIndicSpeech(true);
    settings.setUseOnDeviceWhisper(true);
    render(
        "whisper-row", [&] { return std::make_unique<WhisperRow>(settings); }, 480);
    render(
        "indic-row",
        [&] {
            auto row = std::make_unique<IndicRow>(settings);
            return row;
        },
        480);
    render(
        "spoken-languages-row", [&] { return std::make_unique<SpokenLanguagesRow>(settings); }, 480);
}

} // namespace
} // namespace talvoren
