/*
 * Checks when the window in front counts as a place for writing prompts, judged from its bundle
 * identifier and title. The identifier picks the rule: browsers need the name of an AI site in the
 * title, terminals the name of a coding agent, and desktop AI apps need no title. Identifiers
 * match exactly, while titles ignore letter case.
 */
#include "settings/PromptMode.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// One window and the expected verdict. The strings are UTF-8 and are decoded at the call, since
// some titles hold a long dash.
struct TargetRow {
    const char* bundleID;
    const char* title;
    bool prompt;
};

TEST(PromptModeTest, IsPromptTarget) {
    // Near misses sit beside the hits. "v0 by Vercel" matches but "v01 release notes" does not,
    // and "amp" matches but "amplitude dashboard" does not, because a name must end at a word
    // boundary. The two name lists do not mix: "ChatGPT" in a terminal and "aider" in a browser
    // are both false.
    const TargetRow rows[] = {
        // Browsers: an AI chat site named in the title, as a whole word.
        {"com.apple.Safari", "New chat - ChatGPT", true},
        {"com.apple.Safari", "Chatgptx notes", false},
        {"com.apple.Safari", "Weather", false},
        {"com.apple.Safari", "", false},
        {"com.google.Chrome", "claude.ai — Claude", true},
        {"org.mozilla.firefox", "LE CHAT - Mistral AI", true},
        {"com.brave.Browser", "Le Chat", true},
        {"com.microsoft.edgemac", "bolt.new", true},
        {"com.microsoft.edgemac", "boltXnew", false}, // the dot is literal
        {"com.vivaldi.Vivaldi", "v0 by Vercel", true},
        {"com.vivaldi.Vivaldi", "v01 release notes", false},
        {"company.thebrowser.Browser", "My Repl - Replit", true},
        {"company.thebrowser.dia", "DeepSeek", true},
        {"com.operasoftware.Opera", "Grok / X", true},
        {"com.google.Chrome", "aider docs", false}, // an agent, not a site
        // Terminals: an AI coding agent named in the title.
        {"com.apple.Terminal", "claude code — zsh", true},
        {"com.googlecode.iterm2", "Codex", true},
        {"dev.warp.Warp-Stable", "aider --model x", true},
        {"com.mitchellh.ghostty", "goose session", true},
        {"net.kovidgoyal.kitty", "opencode", true},
        {"co.zeit.hyper", "amp", true},
        {"net.kovidgoyal.kitty", "amplitude dashboard", false},
        {"com.apple.Terminal", "vim notes.txt", false},
        {"com.apple.Terminal", "ChatGPT", false}, // a site, not an agent
        // Desktop AI apps, whatever the title.
        {"com.openai.chat", "", true},
        {"com.openai.chat", "Weather", true},
        {"com.anthropic.claudefordesktop", "Settings", true},
        {"ai.perplexity.mac", "", true},
        {"com.todesktop.230313mzl4w4u92", "main.cpp", true},
        {"com.exafunction.windsurf", "", true},
        // Anything else, and bundle identifiers in another case.
        {"com.example.editor", "claude code", false},
        {"com.example.editor", "New chat - ChatGPT", false},
        {"com.apple.safari", "New chat - ChatGPT", false},
        {"COM.OPENAI.CHAT", "", false},
        {"", "ChatGPT", false},
    };
    for (const TargetRow& row : rows)
        EXPECT_EQ(PromptMode::isPromptTarget(QString::fromUtf8(row.bundleID), QString::fromUtf8(row.title)),
                  row.prompt)
            << row.bundleID << " / " << row.title;
}

TEST(PromptModeTest, ListsAreDisjoint) {
    // The sizes add up to 20, and the table above has a matching row for each of those
    // identifiers. A new identifier therefore needs its count raised here and should get a row
    // there. An identifier in two lists would fall under two title rules at once.
    EXPECT_EQ(PromptMode::aiApps().size(), 5);
    EXPECT_EQ(PromptMode::browsers().size(), 9);
    EXPECT_EQ(PromptMode::terminals().size(), 6);
    EXPECT_FALSE(PromptMode::aiApps().intersects(PromptMode::browsers()));
    EXPECT_FALSE(PromptMode::aiApps().intersects(PromptMode::terminals()));
    EXPECT_FALSE(PromptMode::browsers().intersects(PromptMode::terminals()));
}

} // namespace
} // namespace talvoren
