/*
 * Draws the app's views off screen and checks that nothing in them is cut or stacked and that text
 * from outside the app shows its tags as typed. The tests fill the app's shared stores and
 * settings, build a view for each appearance and size, and hand it to one helper that lays it out,
 * waits for it to settle, saves a picture and lists the faults. An appearance has to be applied
 * before a view is built, and the settings a view reads have to be set before that too. Stores and
 * settings are shared by the whole process, so a change lasts into the next round unless it is put
 * back.
 */
#include "ViewFit.h"
#include "../meetings-window/MeetingsWindowFixture.h"

#include "commitments/ActionProposal.h"
#include "commitments/AgentInbox.h"
#include "home/AppearanceTab.h"
#include "home/DemoMeetings.h"
#include "home/HomeRouter.h"
#include "home/MeetingCard.h"
#include "meetings/MeetingStore.h"
#include "onboarding/OnboardingView.h"
#include "settings-window/GeneralTab.h"
#include "settings-window/SettingsRouter.h"
#include "settings-window/SettingsTabs.h"
#include "settings-window/SettingsTabsStack.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"
#include "settings/UserTheme.h"
#include "shell/CommandPalette.h"
#include "shell/EnjoyPrompt.h"
#include "shell/ShellCommands.h"
#include "shell/ShellWindows.h"
#include "shell/WindowContent.h"
#include "support/MemoryPreferences.h"
#include "support/WaitFor.h"
#include "ui/SettingsKit.h"
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Outside text with tags in it: it must show as typed, never styled.
const QString tagged = QStringLiteral("<b>Bold</b> <font color=red>Red</font> R&D sync");

// Holds what the tests share: the sizes to draw at, the check itself, the loop over appearances
// and the sample data. A failed expectation in the check is recorded under the picture's name and
// the run goes on, so one run reports the faults of many views.
class ViewFit : public testing::MeetingsWindowFixture {
protected:
    // The home window's size when it opens and its smallest, as the window itself has them.
    static std::pair<QSize, QSize> homeSizes() {
        // Declared before the shell that is given it, so it is destroyed after the shell.
        testing::MemoryPreferences defaults;
        ShellWindows::Factories factories;
        // An empty widget stands in for the home page, so the sizes come from the window and not
        // from its content.
        factories.home = [](HomeRouter&, SettingsRouter&) { return new QWidget; };
        ShellWindows shell(factories, defaults);
        shell.showHome(HomePage::home);
        QWidget* window = shell.window(ShellWindows::Kind::home);
        // Both sizes are copied out here, before the shell is destroyed at the end of the
        // function.
        return {window->size(), window->minimumSize()};
    }

    // Lays the view out at `size` (its own when invalid), saves its picture as "<name>.png" in
    // $TALVOREN_VIEW_DIR (else a temporary folder) and expects nothing in it cut or stacked, and
    // no outside text shown as rich text.
    void expectFits(const QString& name, QWidget& view, QSize size = {}) {
        // Set before show(), so the view goes through a real show and layout while no window
        // appears on the screen.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        if (size.isValid())
            view.resize(size);
        else
            view.adjustSize();
        view.show();
        // The picture and the geometry are only worth reading once pending layouts have run; a
        // caller may have switched the page just before.
        settle();
        const QString folder = qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")
                                   ? qEnvironmentVariable("TALVOREN_VIEW_DIR")
                                   : pictures.path();
        // save() does not create missing folders, so the one named in the environment is made
        // first.
        QDir().mkpath(folder);
        view.grab().save(QStringLiteral("%1/fit-%2.png").arg(folder, name));
        const QStringList faults = testing::fitFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
        // Only the sample text holds this font tag, so the loop picks out labels showing outside
        // text. Such a label must be set to plain text: Qt's automatic format would take the tags
        // for styling.
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&view) && label->text().contains(QLatin1String("<font color=red>"))) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << name.toStdString();
            }
        }
    }

    // Layouts settle and the pages and parts a view replaced are gone, as after a turn of the
    // app's event loop.
    static void settle() {
        // One round is not enough: a layout or a deletion can post further events. The count is
        // fixed so that a view that keeps posting events, such as an animated one, cannot hold the
        // test up.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            // Outside a running event loop processEvents() leaves objects given to deleteLater()
            // alive, so their deletion is asked for by type. Otherwise replaced pages would still
            // be found among the view's children.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Runs `body` once in each appearance, named "-light" and "-dark".
    static void inBothAppearances(const std::function<void(const QString&)>& body) {
        for (const auto& [look, suffix] :
             {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
            // Applied before the body runs, so views built inside it start out in this appearance.
            // The body gets the bare word "light" or "dark" and puts it into its picture names
            // itself.
            apply(look);
            body(QLatin1String(suffix));
        }
        // Later tests start from the light appearance, whichever came last here.
        apply(AppAppearance::light);
    }

    // The app's own stores hold what a user who has used the app a while has: the sample
    // meetings, one being processed, one with tags in its title, and agent proposals.
    void fillAppStores() {
        // The shared store, because the home content is built from its two routers alone and is
        // handed no store.
        MeetingStore& shared = MeetingStore::shared();
        DemoMeetings::seed(shared, {}, QDateTime::currentDateTime());
        Meeting processing = meeting(QStringLiteral("processing"));
        // This id and "fit-tagged" below are the ones the home test opens by name, so change them
        // in both places.
        processing.id = QStringLiteral("fit-processing");
        shared.save(processing);
        Meeting odd = meeting(QStringLiteral("ready"));
        odd.id = QStringLiteral("fit-tagged");
        odd.title = tagged + QStringLiteral(" with a title long enough to need a second line in the header");
        shared.save(odd);
        shared.reload();
        // Starts from an empty inbox, so proposals left by an earlier test do not mix with the two
        // added below.
        AgentInbox::save({});
        ActionProposal email = ActionProposal::make(
            ActionProposal::Kind::email, QStringLiteral("c1"), QStringLiteral("Send the deck to Marisol"),
            tagged + QStringLiteral(" follow-up email to Marisol about the launch date and deck"),
            QStringLiteral("Hi Marisol, here is the deck."), QStringLiteral("marisol@example.com"),
            QStringLiteral("smart-model"));
        AgentInbox::add(email);
        ActionProposal research = ActionProposal::make(
            ActionProposal::Kind::research, QStringLiteral("c2"), QStringLiteral("Compare pricing pages"),
            QStringLiteral("Research the pricing pages of the three closest competitors before Thursday"),
            QStringLiteral("Notes"), {}, QStringLiteral("smart-model"));
        // One web address and one local file, so that both kinds of source are in the inbox.
        research.sources = {QStringLiteral("https://example.com/pricing"),
                            QStringLiteral("file:///etc/hostname")};
        AgentInbox::add(research);
    }

    // Removed along with the fixture, so pictures outlast a test only when TALVOREN_VIEW_DIR is
    // set.
    QTemporaryDir pictures;
};

// Walks one home widget through its pages, then its settings segments, then single meetings, for
// each pair of size and appearance. The widget is built anew for each pair but kept from page to
// page, so leftovers of the page before would show up as faults.
TEST_F(ViewFit, TheHomeWindowFitsOnEveryPageAtItsDefaultAndSmallestSize) {
    fillAppStores();
    AppSettings::shared().setShowAdvanced(true);
    const auto [homeDefault, homeMinimum] = homeSizes();
    for (const QSize size : {homeDefault, homeMinimum}) {
        const QString sized = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        inBothAppearances([&](const QString& look) {
            HomeRouter homeRouter;
            SettingsRouter settingsRouter;
            // Declared after the two routers it is built on, so it is destroyed before them.
            std::unique_ptr<QWidget> home(WindowContent::home(homeRouter, settingsRouter));
            for (const HomePage page : HomePages::visible()) {
                homeRouter.setPage(page);
                expectFits(QStringLiteral("home-%1-%2-%3").arg(toRaw(page), sized, look), *home, size);
                if (page == HomePage::home) {
                    // The recent meetings fill the width in columns of at least 240 from the start.
                    QSet<int> columns;
                    // Cards in one column share their x, so the number of different values is the
                    // number of columns: six cards in rows of three give three values. Hidden
                    // cards would add columns nobody sees.
                    for (MeetingCard* card : home->findChildren<MeetingCard*>())
                        if (card->isVisibleTo(home.get())) columns << card->x();
                    EXPECT_EQ(columns.size(), size == homeDefault ? 3 : 2) << sized.toStdString();
                }
                if (page != HomePage::settings) continue;
                auto* stack = home->findChild<SettingsTabsStack*>();
                ASSERT_TRUE(stack);
                // Starts at 1 because the page as it opens was drawn above; with three segments
                // this draws 1 and 2.
                for (int segment = 1; segment < stack->picker()->segments().size(); ++segment) {
                    stack->setSegment(segment);
                    expectFits(QStringLiteral("home-settings%1-%2-%3").arg(segment).arg(sized, look), *home,
                               size);
                }
                // The window's own segments: "Advanced" goes when its setting is turned off.
                EXPECT_EQ(stack->picker()->segments().size(), 3);
                // The loop has left the last segment chosen, so the setting goes off while that
                // one is showing. The list is read with no settling in between: the picker has to
                // follow the setting at once.
                AppSettings::shared().setShowAdvanced(false);
                EXPECT_EQ(stack->picker()->segments(), (QStringList{"General", "Meetings"}));
                // Put back because the setting is shared, and the next appearance and size again
                // expect three segments.
                AppSettings::shared().setShowAdvanced(true);
            }
            // The last two are the router's own values for the commitments and ask views, opened
            // through the same call as a meeting's id.
            for (const QString& id : {QStringLiteral("fit-tagged"), QStringLiteral("fit-processing"),
                                      HomeRouter::commitments, HomeRouter::ask}) {
                homeRouter.openMeeting(id);
                settle();
                expectFits(QStringLiteral("home-meeting-%1-%2-%3").arg(id, sized, look), *home, size);
            }
        });
    }
    // Nothing drew the stand-in dot for a symbol it named.
    EXPECT_EQ(Symbols::missedNames(), QStringList{});
}

TEST_F(ViewFit, TheSettingsTabsAndTheirRenderFitAt640) {
    AppSettings::shared().setShowAdvanced(true);
    inBothAppearances([&](const QString& look) {
        std::unique_ptr<QWidget> general(
            SettingsTabs::make(SettingsTabs::general, SettingsContext::app(nullptr)));
        expectFits(QStringLiteral("render-general-") + look, *general, {640, 1500});
        // Saved before the tab is built, with the tagged text as its name, so the plain text check
        // covers theme names too. The list is replaced in each appearance and holds just this one
        // theme.
        UserTheme saved = UserTheme::starter();
        saved.id = QUuid::createUuid();
        saved.name = tagged;
        AppSettings::shared().setSavedThemes({saved});
        AppearanceTab appearance(AppSettings::shared());
        expectFits(QStringLiteral("render-appearance-") + look, appearance, {640, 1500});
    });
}

TEST_F(ViewFit, TheGeneralTabsKeyStatusReadsInFullForTheCustomProvider) {
    AppSettings& s = AppSettings::shared();
    s.setProvider(Provider::custom);
    s.setBaseURL(QStringLiteral("http://speech.internal.example.net:8080/v1"));
    s.setApiKey(QStringLiteral("sk-fit-test"));
    GeneralTabServices services = GeneralTabServices::app();
    // Answers no in place of the question about sending the key over plain HTTP. The address set
    // above is such a one, so the key test ends as "Not tested" and no dialog waits for an answer.
    services.confirmPlainHttp = [](QWidget*, const QString&) { return false; };
    // The settings page beside the sidebar, and the narrowest render of it.
    for (const int width : {900, 640})
        inBothAppearances([&](const QString& look) {
            GeneralTab tab(services);
            // The status is read straight after this call, without settling, so the refusal has to
            // be shown before testKey() returns.
            tab.testKey();
            auto* status = tab.findChild<QLabel*>(QStringLiteral("keyStatusText"));
            ASSERT_TRUE(status);
            EXPECT_TRUE(status->text().startsWith(QStringLiteral("Not tested: speech.internal.example.net")))
                << status->text().toStdString();
            expectFits(QStringLiteral("general-not-tested-%1-%2").arg(width).arg(look), tab, {width, 2600});
            // A newly typed key the keyring would not take.
            s.setApiKey(QStringLiteral("sk-fit-test-%1-%2").arg(width).arg(look));
            const QString notSaved =
                QStringLiteral("The keyring is locked or not running, so the key was kept "
                               "only until you quit. Unlock it and type the key again.");
            // Sent by hand, so no locked keyring is needed. It comes after the key is set, so that
            // this message is the last thing to reach the status text. The key itself differs by
            // width and appearance, so each round sets one the settings do not already hold.
            Q_EMIT s.keyNotSaved(notSaved);
            EXPECT_EQ(status->text(), notSaved);
            expectFits(QStringLiteral("general-not-saved-%1-%2").arg(width).arg(look), tab, {width, 2600});
        });
}

TEST_F(ViewFit, ThePaletteTheOnboardingStepsAndTheRatingFormFit) {
    inBothAppearances([&](const QString& look) {
        const QList<PaletteCommand> commands = ShellCommands::paletteCommands({}, {});
        PaletteView palette(commands, [] {});
        expectFits(QStringLiteral("palette-") + look, palette, {560, 380});
        // The same palette is drawn again with words meant to match no command, to check its empty
        // state at the same size.
        palette.setQuery(QStringLiteral("zebra crossing with a long query"));
        expectFits(QStringLiteral("palette-nomatch-") + look, palette, {560, 380});

        for (int step = 0; step <= 5; ++step) {
            // A new view for each step, drawn at its own preferred size because no size is passed.
            OnboardingView onboarding(step, [] {});
            expectFits(QStringLiteral("onboarding-%1-%2").arg(step).arg(look), onboarding);
        }

        std::unique_ptr<QMessageBox> form(EnjoyPrompt::quoteForm());
        expectFits(QStringLiteral("rating-quote-") + look, *form);
        // The form stands between the texts and the buttons.
        auto* fields = form->findChild<QWidget*>(QStringLiteral("quoteForm"));
        auto* buttons = form->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(fields && buttons);
        // Positions are valid only after the layout done by expectFits() above. bottom() is the
        // last row inside the form: one 50 high starting at 100 ends at 149, and buttons right
        // below it start at 150.
        EXPECT_LE(fields->geometry().bottom(), buttons->geometry().top()) << look.toStdString();
    });
}

} // namespace
} // namespace talvoren
