// A new user's first run heard through Orca, and the store edition's one window.
#include "ScreenReaderWalk.h"

#include <gtest/gtest.h>

namespace talvoren::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    FirstRun, WindowWalk,
    ::testing::Values(
        // A new user's six steps, each left by its main button; each step, the first one too, takes
        // the focus as it arrives, named by its heading and telling what the step says, which no
        // Tab reaches. On the First dictation step the box has it, named so.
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
              {"Continue", "push button", XK_space, "Your first dictation"},
              {"Skip", "push button", XK_space, "You're all set", false, "Open Talvoren when I log in"}},
             {{"Onboarding arrival",
               "Say it messy. Send it talv. Talk the way you think. Talvoren turns it into clean, polished "
               "text in any app. Free, with no account. Hold Right Ctrl, talk, let go."},
              {"Onboarding", "Set up in a minute push button."},
              {"Onboarding page 2 arrival",
               "Your talk key. Hold it to talk, let go to insert. Tap it once for hands-free."},
              {"Onboarding page 3 arrival", "Which languages do you speak? Include the ones you mix"},
              {"Onboarding page 4 arrival",
               "Your first dictation text. Click in the box, hold Right Ctrl and say: \u201cum, hey, this is "
               "my first dictation, no wait, my first test\u201d Then let go and watch the ums disappear."},
              {"Onboarding page 4", "Your first dictation text."},
              // The three keys to remember, each with what it does.
              {"Onboarding page 5 arrival",
               "You're all set. Three keys to remember. Talvoren lives in the tray. Hold to dictate: Right "
               "Ctrl. Tap once for hands-free. Esc cancels. Edit by voice: Right Ctrl + Left Ctrl. "
               "\u201cmake that shorter\u201d, \u201cscratch that\u201d Ask anything: Right Ctrl + Shift. "
               "\u201cremind me to call Tariq at 5\u201d"},
              {"Onboarding page 5", "Open Talvoren when I log in check box checked."},
              {"Onboarding page 5", "Start using Talvoren push button."}},
             "Say it messy."},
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
