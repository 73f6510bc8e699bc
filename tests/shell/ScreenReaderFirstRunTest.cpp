// A new user's first run heard through Orca, and the store edition's one window.
#include "ScreenReaderWalk.h"

#include <gtest/gtest.h>

namespace talvoren::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    FirstRun, WindowWalk,
    ::testing::Values(
        // A new user's six steps, each left by its main button; a new step takes the focus, named by
        // its heading.
        Walk{"Onboarding",
             "Talvoren",
             Walk::Route::firstRun,
             nullptr,
             // With everything granted, as here, the permissions step moves on by itself a second
             // after it shows: a walk of it would race that move, so the walk waits for the next
             // step. Its heading is heard in happeningsAreHeardAsTheyHappen. The talk keys begin
             // with fn where the keyboard has one.
             {{"Set up in a minute", "push button", XK_space, "Your talk key", false, "Fn|Right Alt"},
              {"Continue", "push button", XK_space, "Which languages do you speak?", false, "English"},
              {"Continue", "push button", XK_space, "Your first dictation|First dictation"},
              {"Skip", "push button", XK_space, "You're all set", false, "Open Talvoren when I log in"}},
             {{"Onboarding", "Set up in a minute push button."},
              {"Onboarding page 4", "First dictation text."},
              {"Onboarding page 5", "Open Talvoren when I log in check box checked."},
              {"Onboarding page 5", "Start using Talvoren push button."}}},
        // The store edition's one window and its pages.
        Walk{"StoreEdition",
             "Talvoren",
             Walk::Route::store,
             nullptr,
             {{"Meetings", "radio button", XK_space},
              {"History", "radio button", XK_space},
              {"Writing style", "radio button", XK_space},
              {"Dictionary", "radio button", XK_space},
              {"Snippets", "radio button", XK_space},
              {"Settings", "radio button", XK_space}},
             {{"StoreEdition", "Dictate push button. Start dictating"},
              {"StoreEdition", "Dictation text. Your words appear here, cleaned up"},
              {"StoreEdition page 3", "Search history text."},
              {"StoreEdition page 7", "Write my words in combo box. The language I speak."},
              // Two rows labelled "Engine", each heard with what it is the engine of.
              {"StoreEdition page 7", "Transcription engine combo box. "},
              {"StoreEdition page 7", "Cleanup engine combo box. "}}}),
    [](const ::testing::TestParamInfo<Walk>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren::testing
