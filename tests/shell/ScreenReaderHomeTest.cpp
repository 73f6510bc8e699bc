// The home window heard through Orca: its pages, a meeting's detail and commitments, the settings
// tabs and a recording's live card.
#include "ScreenReaderWalk.h"

#include <gtest/gtest.h>

namespace talvoren::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Home, WindowWalk,
    ::testing::Values(
        // A recording's live card: its template picker named by its label, the stop heard whole.
        Walk{"LiveCard",
             "Talvoren",
             Walk::Route::recording,
             nullptr,
             {},
             {{"LiveCard", "Notes as combo box. General."},
              {"LiveCard", "Stop and write notes push button."}}},
        // The tab row's arrows move among its tabs, as the toolkit's tab bars do.
        Walk{"SettingsTabs",
             "Talvoren",
             Walk::Route::page,
             "settings",
             {{"General", "radio button", XK_Right, "Meetings", true},
              {"Meetings", "radio button", XK_Right, "Advanced", true}},
             {{"SettingsTabs", "General. selected radio button"},
              {"SettingsTabs page 2", "Meetings. selected radio button"},
              {"SettingsTabs page 2", "Remember voices check box checked."},
              {"SettingsTabs page 3", "Advanced. selected radio button"}}}),
    [](const ::testing::TestParamInfo<Walk>& row) { return std::string(row.param.name); });

// The home window's pages, one launch, each opened from the sidebar as a user opens it: every
// stop says its name, each control its value or state, the page showing is the selected one.
TEST_F(ScreenReaderTest, homePagesSpeakEveryStop) {
    const qsizetype saidBefore = reader().everySaid().size();
    ASSERT_NO_FATAL_FAILURE(seedMeetings());
    // Two dictations the clean-up changed, each with its own "What changed".
    {
        talvoren::HistoryStore history(QFileInfo(m_app.historyFile()).absolutePath());
        for (const auto& [raw, text] :
             {std::pair{"um send the deck before tomorrow's call", "Send the deck before tomorrow's call."},
              std::pair{"so uh the figures are due on Friday", "The figures are due on Friday."}}) {
            talvoren::HistoryItem item;
            item.raw = QString::fromUtf8(raw);
            item.text = QString::fromUtf8(text);
            item.appName = QStringLiteral("Mousepad");
            item.date = QDateTime::currentDateTimeUtc().addSecs(-60 * history.items().size());
            item.duration = 3;
            history.add(item);
        }
    }
    // The advanced settings shown, where the speech model's field is.
    m_app.setSetting(QStringLiteral("showAdvanced"), true);
    ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("home")}));
    EXPECT_EQ(m_windows.first().role, QStringLiteral("frame")) << m_windows.first().describe().toStdString();
    EXPECT_TRUE(m_windows.first().said().startsWith(QStringLiteral("Talvoren")))
        << m_windows.first().describe().toStdString();

    QMap<QString, QList<Heard>> heard;
    heard[QStringLiteral("Home")] = walkRound();
    for (const char* page :
         {"Meetings", "History", "Themes", "Writing style", "Dictionary", "Snippets", "Settings"}) {
        const QString name = QString::fromUtf8(page);
        ASSERT_TRUE(tabTo(name)) << page << " is in no stop" << transcript(heard.last()).toStdString();
        tap(XK_space);
        heard[name] = walkRound();
        if (name == QLatin1String("Meetings")) {
            // A meeting's detail, opened from its card, and back.
            const QList<Heard>& meetings = heard[name];
            // The cards choose which meeting the page shows: one is selected, and pressing another
            // selects it, which is heard.
            const auto card = std::find_if(meetings.cbegin(), meetings.cend(), [](const Heard& h) {
                return h.name.startsWith(QStringLiteral("Pricing sync: Pro plan"));
            });
            ASSERT_NE(card, meetings.cend()) << transcript(meetings).toStdString();
            EXPECT_EQ(card->role, QStringLiteral("radio button")) << card->describe().toStdString();
            EXPECT_FALSE(card->hasState(QStringLiteral("checked"))) << card->describe().toStdString();
            const Heard opens = *card;
            ASSERT_TRUE(tabTo(opens.name, opens.role)) << transcript(meetings).toStdString();
            tap(XK_space);
            // The walk starts once the card says its meeting is the one showing.
            const auto chosen = reader().nextWhere(
                [&](const Heard& h) {
                    return h.app == app && h.name == opens.name &&
                           h.event == QLatin1String("object:state-changed:checked") && h.detail1 == 1;
                },
                30000);
            EXPECT_TRUE(chosen && chosen->said().contains(QStringLiteral("selected")))
                << "Orca heard no card become selected" << reader().logTail().toStdString();
            heard[QStringLiteral("Meeting detail")] = walkRound();
            ASSERT_TRUE(tabTo(QStringLiteral("Meetings"), QStringLiteral("radio button")));
            tap(XK_space);
            // The meetings' commitments, from the button on the Meetings page: heard by the list's
            // title, intro and status as it opens.
            ASSERT_TRUE(tabTo(QStringLiteral("Commitments"))) << transcript(heard.last()).toStdString();
            tap(XK_space);
            m_last = reader().nextWhere(
                [](const Heard& h) {
                    return h.app == app && h.event == QLatin1String("object:state-changed:focused") &&
                           h.detail1 == 1 && h.name == QLatin1String("Open commitments");
                },
                30000);
            ASSERT_TRUE(m_last) << "Orca heard no focus on the commitments' title"
                                << reader().logTail().toStdString();
            heard[QStringLiteral("Commitments arrival")] = {*m_last};
            heard[QStringLiteral("Commitments")] = walkRound();
        }
    }
    expectHeard(
        heard,
        {
            {"Home", "Home. selected radio button"},
            {"Meetings", "Meetings. selected radio button"},
            {"Meetings", "Not done: Send Nandini the offer — You, by Monday label."},
            {"Meeting detail", "Notes. selected radio button"},
            {"Meeting detail", "Rename Ishani push button."},
            {"Meeting detail",
             "Not done: Send the launch email draft to Ishani and Vikram — You, by Monday label."},
            // Every single choice is a radio button, its row's label said with it.
            {"Themes", "Appearance. Match the system. selected radio button"},
            {"Themes", "Theme. Fluid. selected radio button"},
            {"Themes", "Theme. Talv. not selected radio button"},
            {"Themes", "Size slider 100."},
            {"Themes", "Dictation colour #FF6FB5 push button."},
            {"Themes", "Start from. Bubblegum. selected radio button"},
            {"Commitments", "Mine. selected radio button"},
            // Each commitment's first stop says it whole, its section, who and when.
            {"Commitments",
             "Mark done “Send Acme the quote and tell them SSO is planned for mid-November” push button. "
             "No date, You."},
            {"Meeting detail",
             "Notes template: General push button. Rewrite these notes as a sales call, interview, "
             "1-on-1, standup or lecture."},
            // Each row's disclosure says which dictation it opens.
            {"History", "What changed in “Send the deck before tomorrow's call.” check box not checked."},
            {"History", "What changed in “The figures are due on Friday.” check box not checked."},
            // A slider says what its row shows, a field its whole value, each engine its section.
            {"Settings", "Wait after I stop slider 2.5."},
            {"Settings", "Speech model text. whisper-e2e selected. whisper-1."},
            {"Settings", "Transcription engine combo box. Custom (OpenAI-compatible)"},
            {"Settings", "Cleanup engine combo box. Cloud LLM (same provider)"},
            {"Settings", "Sign In… push button."},
            {"Settings", "How it works combo box. Hold to talk, tap for hands-free."},
        });
    // A meeting's card says all it shows: its title, then its length, date, preview and who spoke,
    // on the dashboard and as the Meetings page's choice.
    const QRegularExpression card(QStringLiteral(
        "^Pricing sync: Pro plan(\\. (not )?selected radio button| push button\\.) 32 min\\. "
        "\\w{3} \\d+, \\d{4}, \\d\\d:\\d\\d\\. The team settled Pro pricing .* With You, Ishani, "
        "Vikram\\.$"));
    for (const char* page : {"Home", "Meetings", "Meeting detail"}) {
        const QList<Heard>& stops = heard[QString::fromUtf8(page)];
        EXPECT_TRUE(std::any_of(stops.cbegin(), stops.cend(),
                                [&](const Heard& h) { return card.match(h.said()).hasMatch(); }))
            << page << ": no card says all it shows; Orca said:\n"
            << transcript(stops).toStdString();
    }
    expectNoNoise(reader(), saidBefore);
    EXPECT_TRUE(heard[QStringLiteral("Commitments arrival")].first().said().startsWith(
        QStringLiteral("Open commitments. Every action item from every meeting in one list")))
        << heard[QStringLiteral("Commitments arrival")].first().describe().toStdString();
}

} // namespace
} // namespace talvoren::testing
