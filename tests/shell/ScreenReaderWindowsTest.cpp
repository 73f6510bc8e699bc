// The small windows heard through Orca: Scratchpad, Practice, Your Week, a transcribed file's
// result and Contact Support.
#include "ScreenReaderWalk.h"

#include <gtest/gtest.h>

namespace talvoren::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowWalk,
    ::testing::Values(
        Walk{"Scratchpad",
             "Scratchpad",
             Walk::Route::palette,
             "scratchpad",
             {},
             // The toolbar's button and the empty page's "New Note" are heard apart by their names,
             // the page's saying what the page says.
             {{"Scratchpad", "Add a note push button."},
              {"Scratchpad", "New Note push button. Start a note and dictate into it."}}},
        Walk{"Practice",
             "Practice",
             Walk::Route::palette,
             "practice",
             {},
             {{"Practice", "Practice box text."}, {"Practice", "Skip push button."}}},
        Walk{"YourWeek",
             "Your Week",
             Walk::Route::palette,
             "your week",
             {},
             // Every figure, the dictations' too, and a figure not yet known said in words.
             {{"YourWeek", "Your week panel. 0 words spoken 0 min saved vs typing your speaking speed: not "
                           "measured yet 0 dictations this week Last 14 days"}}},
        // A recording transcribed from the palette: the result window says the transcript's words.
        Walk{"FileResult", "memo.wav", Walk::Route::file, "memo.wav", {}, {{"FileResult", "Transcript: "}}},
        Walk{"ContactSupport",
             "Contact Support",
             Walk::Route::palette,
             "send feedback",
             {},
             {{"ContactSupport", "Include app details check box checked."},
              {"ContactSupport", "Your email text. Your email (optional"}}}),
    [](const ::testing::TestParamInfo<Walk>& row) { return std::string(row.param.name); });

} // namespace
} // namespace talvoren::testing
