// The store edition's pages, its panel and its launch rules, drawn offscreen.
#include "home/HomeFixture.h"

#include "home/HomeView.h"
#include "platform/Clipboard.h"
#include "settings-window/SpokenLanguagesRow.h"
#include "shell/ViewRender.h"
#include "store/LiteAppDelegate.h"
#include "store/LiteDictatePage.h"
#include "store/LiteDictation.h"
#include "store/LiteMicButton.h"
#include "store/LitePanel.h"
#include "store/LiteSettingsPage.h"
#include "support/WaitFor.h"
#include "ui/HomeKit.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Builds the store edition's pages and panel against in-memory state and checks what they show.
// The fixture adds a dictation object to the home fixture's settings and history, and registers
// factories through which the home window creates the two store pages. Tests then change settings,
// dictation or router, or click a widget, and read labels, visibility and rendered images back
// from the widgets. Failure states come from a second dictation object whose microphone is
// refused, so no recording is needed. The launch rule for choosing a provider is tested apart, on
// stores of its own.
class LitePagesTest : public testing::HomeFixture {
protected:
    // The initializer runs after the base fixture has been constructed, so the addresses of
    // settings and history are already valid. The dictation is destroyed before them.
    LiteDictation dictation{[this] {
        LiteDictation::Services s = LiteDictation::Services::application();
        s.settings = &settings;
        s.history = &history;
        return s;
    }()};

    // The home window calls these factories when it needs a page and passes the parent, which by
    // Qt's rules then owns the returned widget.
    void SetUp() override {
        context.panes.storeHome = [this](QWidget* parent) -> QWidget* {
            return new LiteDictatePage(dictation, settings, parent);
        };
        context.panes.storeSettings = [this](QWidget* parent) -> QWidget* {
            return new LiteSettingsPage(settings, parent);
        };
    }
    // The edition is shared by the whole process, so it is put back even for tests that never
    // changed it.
    void TearDown() override { Edition::setAppStore(false); }

    // Matches both the object name and the widget type; findChild gives null when either does not
    // fit.
    template <typename T> static T* find(QWidget* root, const char* name) {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(LitePagesTest, TheHomeWindowShowsTheStorePagesOnlyInTheStoreEdition) {
    {
        // Built and destroyed before the edition is switched, so this window shows the full
        // edition's pages only.
        HomeView full(context);
        EXPECT_EQ(full.findChild<LiteDictatePage*>(), nullptr);
    }
    Edition::setAppStore(true);
    router.setPage(HomePage::home);
    // The factory builds a new window for the renderings, after the edition and the page are set.
    // Comparing the average lightness shows that the two themes really differ in the drawing.
    const auto [light, dark] = testing::renderLightAndDark(
        QStringLiteral("store-dictate"), [this] { return std::make_unique<HomeView>(context); });
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark));
    HomeView view(context);
    EXPECT_NE(view.findChild<LiteDictatePage*>(), nullptr);
    QStringList sidebar;
    for (SidebarRow* row : view.rows())
        sidebar << HomePages::title(row->page());
    EXPECT_EQ(sidebar.first(), "Dictate");
    EXPECT_FALSE(sidebar.contains("Themes"));

    // The window built above is kept: changing the router's page must be enough to bring the
    // settings page into it.
    router.setPage(HomePage::settings);
    EXPECT_NE(view.findChild<LiteSettingsPage*>(), nullptr);
    testing::renderLightAndDark(QStringLiteral("store-settings"),
                                [this] { return std::make_unique<HomeView>(context); });
}

TEST_F(LitePagesTest, DictatePageFollowsTheDocument) {
    LiteDictatePage page(dictation, settings);
    QPlainTextEdit* editor = page.editor();
    EXPECT_EQ(editor->placeholderText(),
              "Your words appear here, cleaned up: no ums, the right punctuation, Hinglish handled.");
    // With an empty document there is nothing to copy or clear, so both buttons start disabled.
    EXPECT_FALSE(page.copyButton()->isEnabled());
    EXPECT_FALSE(page.clearButton()->isEnabled());
    EXPECT_EQ(page.statusLabel()->text(),
              "Press the button (or Ctrl+Return) and talk. Say it messy; Talvoren writes it clean.");
    EXPECT_TRUE(page.shortcutProblem()->isHidden());

    // Typing edits the running document itself and enables both buttons.
    editor->setPlainText(QStringLiteral("x"));
    EXPECT_EQ(dictation.text(), "x");
    EXPECT_TRUE(page.copyButton()->isEnabled());
    EXPECT_TRUE(page.clearButton()->isEnabled());
    EXPECT_EQ(page.copyButton()->text(), "Copy");

    page.copyButton()->click();
    EXPECT_EQ(Clipboards::system().text(), "x");
    EXPECT_EQ(page.copyButton()->text(), "Copied");
    // A later edit is copied as it stands.
    editor->setPlainText(QStringLiteral("x and more"));
    page.copyButton()->click();
    EXPECT_EQ(Clipboards::system().text(), "x and more");

    // Clearing goes through the dictation and comes back to the editor, and it also takes the
    // button's label from "Copied" back to "Copy".
    page.clearButton()->click();
    EXPECT_EQ(editor->toPlainText(), "");
    EXPECT_FALSE(page.copyButton()->isEnabled());
    EXPECT_EQ(page.copyButton()->text(), "Copy");

    // A failed start shows the failure's own sentence.
    LiteDictation::Services s = LiteDictation::Services::application();
    s.settings = &settings;
    s.history = &history;
    // Refusing the microphone makes start() fail at once, so the label can be read straight after
    // the click.
    s.microphoneAllowed = [] { return false; };
    LiteDictation denied(std::move(s));
    LiteDictatePage deniedPage(denied, settings);
    deniedPage.micButton()->click();
    EXPECT_EQ(deniedPage.statusLabel()->text(), LiteDictation::microphoneMessage);
    // The take never started, so the button must still offer to start one.
    EXPECT_EQ(deniedPage.micButton()->toolTip(), "Start dictating (Ctrl+Return)");
}

TEST_F(LitePagesTest, SettingsRowsFollowTheEngineAndLanguage) {
    LiteSettingsPage page(settings);
    page.resize(900, 1400);
    page.show();
    // One row per provider: which of the four widgets show, and the link's text where there is a
    // link.
    struct Case {
        Provider provider;
        bool baseURL, key, link, localNote;
        const char* linkText;
    };
    // Only the custom provider asks for a server address. Groq and OpenAI show a key field with a
    // link, while the local and Nebius engines show a note and no key field.
    const Case cases[] = {
        {Provider::custom, true, true, false, false, ""},
        {Provider::groq, false, true, true, false, "Get a Groq key →"},
        {Provider::openai, false, true, true, false, "Get a OpenAI key →"},
        {Provider::local, false, false, false, true, ""},
        {Provider::nebius, false, false, false, true, ""},
    };
    // Asks for visibility relative to the page, so the answer depends on the widget and those
    // between it and the page, not on whether the page itself is on screen.
    auto shown = [&](const char* name) { return find<QWidget>(&page, name)->isVisibleTo(&page); };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.provider).toStdString());
        // The page was built once before the loop, so each row also checks that it follows a
        // change made to the settings from outside.
        settings.setProvider(c.provider);
        EXPECT_EQ(shown("baseURL"), c.baseURL);
        EXPECT_EQ(shown("apiKey"), c.key);
        EXPECT_EQ(shown("keyLink"), c.link);
        EXPECT_EQ(shown("localNote"), c.localNote);
        if (c.link) {
            EXPECT_EQ(find<QPushButton>(&page, "keyLink")->text(), QString::fromUtf8(c.linkText));
        }
    }

    // The engine picker offers the five providers by label, in order.
    auto* engine = find<QComboBox>(&page, "engine");
    QStringList engines;
    for (int i = 0; i < engine->count(); ++i)
        engines << engine->itemText(i);
    EXPECT_EQ(engines,
              (QStringList{"Nebius Token Factory (NVIDIA Nemotron)", "Groq", "OpenAI",
                           "Custom (OpenAI-compatible)", "Built-in (on this computer · free · no key)"}));

    // "Detect automatically" brings the spoken-languages row; any language hides it.
    auto* language = find<QComboBox>(&page, "language");
    EXPECT_EQ(language->itemText(0), "Detect automatically");
    settings.setLanguage(QString());
    EXPECT_TRUE(shown("spokenLanguages"));
    // Changing the setting directly, without touching the combo box, shows that the row follows
    // the stored language.
    settings.setLanguage(QStringLiteral("hi"));
    EXPECT_FALSE(shown("spokenLanguages"));

    // "The language I speak" once, stored as the empty text.
    auto* output = find<QComboBox>(&page, "outputLanguage");
    // Counts the entries rather than searching for one, so that a duplicate in the list would be
    // noticed.
    int speaking = 0;
    for (int i = 0; i < output->count(); ++i)
        speaking += output->itemText(i) == QLatin1String("The language I speak");
    EXPECT_EQ(speaking, 1);
    EXPECT_EQ(output->itemData(0).toString(), "");
    output->setCurrentIndex(output->findText(QStringLiteral("Hindi")));
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it to stand in for the click that stores the setting.
    Q_EMIT output->activated(output->currentIndex());
    EXPECT_EQ(settings.outputLanguage(), "Hindi");

    auto* mode = find<QComboBox>(&page, "cleanupMode");
    EXPECT_EQ(mode->count(), 5);
    EXPECT_EQ(mode->itemText(2), "Cloud LLM (same provider)");
}

TEST_F(LitePagesTest, PanelAndMicButton) {
    // At level 0 the ring is 88 + 18 = 106 wide, and at level 1 it is 40 wider, 146. Level 3 gives
    // 146 as well, because levels above 1 are capped.
    EXPECT_DOUBLE_EQ(LiteMicButton::ringDiameter(88, 0), 106);
    EXPECT_DOUBLE_EQ(LiteMicButton::ringDiameter(88, 1), 146);
    EXPECT_DOUBLE_EQ(LiteMicButton::ringDiameter(88, 3), 146);

    const auto [light, dark] =
        testing::renderLightAndDark(QStringLiteral("store-panel"),
                                    [this] { return std::make_unique<LitePanelView>(dictation); }, {380, 90});
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark));
    LitePanelView view(dictation);
    EXPECT_EQ(view.headline()->text(), "Talvoren");
    EXPECT_TRUE(view.detail()->isHidden());

    // A failure stays on the panel in orange until the next press.
    LiteDictation::Services s = LiteDictation::Services::application();
    s.settings = &settings;
    s.history = &history;
    s.microphoneAllowed = [] { return false; };
    LiteDictation denied(std::move(s));
    // The failure is complete when start() returns, so views created afterwards must pick it up
    // from the current phase and not from a signal.
    denied.start();
    testing::renderLightAndDark(QStringLiteral("store-panel-failed"),
                                [&] { return std::make_unique<LitePanelView>(denied); }, {380, 90});
    LitePanelView failed(denied);
    EXPECT_EQ(failed.headline()->text(), LiteDictation::microphoneMessage);

    // The record button is reached by Tab and shows that it holds the keyboard.
    LiteDictatePage tabbed(dictation, settings);
    auto* mic = tabbed.findChild<LiteMicButton*>();
    ASSERT_TRUE(mic);
    // The policy is a set of flags, so the Tab bit is tested by itself; the button may accept
    // focus by click too.
    EXPECT_TRUE(mic->focusPolicy() & Qt::TabFocus);
    mic->resize(mic->sizeHint());
    // The picture without focus, taken at a fixed size before the page is shown, so that the later
    // comparison differs by the focus mark.
    const QImage plain = mic->grab().toImage();
    tabbed.show();
    tabbed.activateWindow();
    mic->setFocus(Qt::TabFocusReason);
    // Focus arrives only once the window system has activated the window, so it has to be waited
    // for before the second picture.
    ASSERT_TRUE(testing::waitFor([&] { return mic->hasFocus(); }));
    EXPECT_NE(mic->grab().toImage(), plain) << "no focus ring";
    tabbed.hide();

    // The dictate page with a document and its copy done.
    dictation.setText(QStringLiteral("The deck is ready. Send it to Marisol before the call on Thursday."));
    dictation.copy();
    testing::renderLightAndDark(QStringLiteral("store-dictate-document"),
                                [this] { return std::make_unique<LiteDictatePage>(dictation, settings); },
                                {900, 640});
}

TEST(LiteLaunch, AProviderThatCannotBeUsedFallsBackToTheBuiltInOne) {
    struct Case {
        Provider provider;
        const char* key;
        Provider after;
    };
    // A key made only of spaces counts as missing, so OpenAI with two spaces falls back to local.
    // Custom and Nebius stay although they have no key, and Groq stays because it has one.
    const Case cases[] = {
        {Provider::groq, "", Provider::local},        {Provider::openai, "  ", Provider::local},
        {Provider::groq, "gsk_live", Provider::groq}, {Provider::custom, "", Provider::custom},
        {Provider::nebius, "", Provider::nebius},     {Provider::local, "", Provider::local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.provider).toStdString());
        // Fresh stores for each row keep a key or provider saved by one case from deciding the
        // next.
        testing::MemoryPreferences standard, scratch;
        testing::MemorySecretStore secrets;
        AppSettings settings(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
        settings.setProvider(c.provider);
        settings.setApiKey(QString::fromUtf8(c.key));
        LiteAppDelegate::chooseUsableProvider(settings);
        EXPECT_EQ(settings.provider(), c.after);
        // The choice is stored like any change of the setting.
        AppSettings reread(standard, scratch, secrets, LocaleInfo{"US", {"en-US"}});
        // This second settings object shares only the stores with the first, so it can know the
        // choice only if it was written there.
        EXPECT_EQ(reread.provider(), c.after);
    }
}

} // namespace
} // namespace talvoren
