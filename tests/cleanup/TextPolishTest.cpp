/*
 * Runs tables of input and expected text through the passes of TextPolish, nearly one test per
 * pass, then through apply, which chains the passes under an Options value. Rows hold UTF-8
 * literals that become QString for the call, and results go back to std::string for comparison.
 * The tests share no state, so each table can be read and changed alone. Many rows expect their
 * input back unchanged; they mark where a pass has to stop and matter as much as the rows that
 * change.
 */
#include "cleanup/TextPolish.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

namespace talvoren {
namespace {

struct Row {
    const char* input;
    const char* expected;
};

// Takes a callable from QString to QString, so a static pass fits directly and a pass with a mode
// or tone is wrapped in a lambda that fixes it. EXPECT_EQ lets the remaining rows run after a
// failure, and the trace names the row that failed.
void expectRows(const std::function<QString(const QString&)>& pass, std::span<const Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(pass(QString::fromUtf8(row.input)).toStdString(), std::string(row.expected));
    }
}

TEST(TextPolishTest, RemovesRepeatedWordsAndPhrases) {
    const Row rows[] = {
        {"the the plan", "the plan"},
        {"we we should", "we should"},
        {"I think I think we should", "I think we should"},
        {"I think, I think.", "I think."},
        {"he is is here", "he is here"},
        {"The The plan", "The plan"},
        {"had had", "had had"},
        {"bye bye", "bye bye"},
        {"Stop. Stop.", "Stop. Stop."},
        {"what it is is clear", "what it is is clear"},
        {"it is is clear", "it is is clear"},
        {"- - item", "- - item"},
        {"  lots   of  space ", "lots of space"},
        {"one\ntwo two", "one\ntwo two"},
        {"नमस्ते नमस्ते दोस्त", "नमस्ते दोस्त"},
        {"नमस्ते नमस्कार", "नमस्ते नमस्कार"},
        {"", ""},
    };
    expectRows(TextPolish::removeRepeats, rows);
}

// Masking keeps the first letter with its case and puts one asterisk for each further letter:
// "damn" has four letters and gives d and three asterisks. Matching goes by whole words, so
// "classic" passes.
TEST(TextPolishTest, FiltersProfanityByMode) {
    const auto mask = [](const QString& t) { return TextPolish::filterProfanity(t, ProfanityMode::mask); };
    const Row rows[] = {
        {"damn", "d***"},
        {"wtf", "w**"},
        {"fucking", "f******"},
        {"oh Shit, really", "oh S***, really"},
        {"a classic mistake", "a classic mistake"},
    };
    expectRows(mask, rows);

    const auto clean = [](const QString& t) {
        return TextPolish::filterProfanity(t, ProfanityMode::cleanUp);
    };
    const Row rows2[] = {
        {"What the hell is this", "What is this"},
        {"Damn, I forgot", "I forgot"},
        {"Shit, I forgot", "Stuff, I forgot"},
        {"this is bullshit", "this is nonsense"},
        {"f**k this", "this"},
        {"we fucked up the launch", "we messed up the launch"},
        {"holy shit it works", "wow it works"},
        {"that guy is an asshole", "that guy is an jerk"},
        {"Scunthorpe is a town", "Scunthorpe is a town"},
    };
    expectRows(clean, rows2);

    // The odd spacing, doubled marks and line break are deliberate: keep mode must return the text
    // exactly, without tidying it on the way.
    const QString spoken = QStringLiteral("  Damn it,  WTF!! \n");
    EXPECT_EQ(TextPolish::filterProfanity(spoken, ProfanityMode::keep), spoken);
}

// A near miss takes the dictionary's spelling and capitals. A hyphen after the word still allows
// the snap, and so does a closing full stop, but a dot with more text behind it, an at sign, a
// slash or an underscore marks a name that must not change.
TEST(TextPolishTest, SnapsMisheardWordsToTheDictionary) {
    struct SnapRow {
        QStringList dictionary;
        const char* input;
        const char* expected;
    };
    const QStringList kubernetes{"Kubernetes"};
    // In the two tie rows "marien" is one substitution from Marion and one from Marian, so
    // swapping the dictionary order is all that changes the answer.
    const SnapRow rows[] = {
        {kubernetes, "deploy to kubernetes", "deploy to Kubernetes"},
        {kubernetes, "deploy to Kubernetis now", "deploy to Kubernetes now"},
        {kubernetes, "Kubernetis.", "Kubernetes."},
        {kubernetes, "kubernetes-ish", "Kubernetes-ish"},
        // File names, addresses and web names stay as written.
        {kubernetes, "see kubernetis.io for docs", "see kubernetis.io for docs"},
        {kubernetes, "ping @kubernetis", "ping @kubernetis"},
        {kubernetes, "open /kubernetis", "open /kubernetis"},
        {kubernetes, "kubernetis_test", "kubernetis_test"},
        {kubernetes, "governments", "governments"},
        // Short terms and terms with digits or hyphens are not snapped to.
        {{"AI", "Kube8s", "Post-gres"},
         "ask the ai about kubes and postgres",
         "ask the ai about kubes and postgres"},
        {{}, "anything", "anything"},
        // Equal distances: the earlier dictionary term wins.
        {{"Marion", "Marian"}, "call marien", "call Marion"},
        {{"Marian", "Marion"}, "call marien", "call Marian"},
    };
    // The loop is written out because expectRows calls a pass with the text alone, while these
    // rows each bring a dictionary.
    for (const SnapRow& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(TextPolish::snapToDictionary(QString::fromUtf8(row.input), row.dictionary).toStdString(),
                  std::string(row.expected));
    }
}

// Neighbouring letters with the same code count once, even across an h: in "Ashcraft" s and c
// merge into one 2, then r gives 6 and f gives 1. A vowel does separate them, so "Tymczak" has 2
// for cz and 2 again for k. In "Pfister" the f merges with the leading P. Short codes are filled
// with zeros, and text without letters gives an empty code.
TEST(TextPolishTest, SoundexAndDistance) {
    const Row codes[] = {
        {"", ""},
        {"Robert", "R163"},
        {"Rupert", "R163"},
        {"Ashcraft", "A261"},
        {"Tymczak", "T522"},
        {"Pfister", "P236"},
        {"Lee", "L000"},
        {"1-2-3", ""},
    };
    expectRows(TextPolish::soundex, codes);

    // Against an empty string the distance is the other string's length. "kitten" needs two
    // substitutions and one added letter to become "sitting".
    EXPECT_EQ(TextPolish::distance("", "abc"), 3);
    EXPECT_EQ(TextPolish::distance("kitten", "sitting"), 3);
    EXPECT_EQ(TextPolish::distance("kubernetis", "kubernetes"), 1);
    // An e with a separate combining accent is not equal to the single letter é; the pair must
    // count as one edit, not zero.
    EXPECT_EQ(TextPolish::distance(QString::fromUtf8("cafe\u0301"), QString::fromUtf8("café")), 1);
}

// The article follows the sound, not the letter: "hour" takes "an", "university" and "one-time"
// take "a". "nothing" and "nobody" change here after a negative such as "don't" or "never". The
// dots in "p.m." and "e.g." must not start a new sentence, so the next word keeps its small
// letter, whereas "so. it" gives "so. It". The opening word of "a apple" gets no capital.
TEST(TextPolishTest, FixesBasicGrammar) {
    const auto casual = [](const QString& t) { return TextPolish::grammarBasics(t, Tone::casual); };
    const Row rows[] = {
        {"a apple", "an apple"},
        {"A apple", "An apple"},
        {"an car", "a car"},
        {"a hour", "an hour"},
        {"an university", "a university"},
        {"a one-time fee", "a one-time fee"},
        {"she don't", "she doesn't"},
        {"they was", "they were"},
        {"I is", "I am"},
        {"Dont worry, its fine", "don't worry, its fine"},
        {"im sure thats right", "I'm sure that's right"},
        {"I don't know nothing", "I don't know anything"},
        {"we never saw nobody there", "we never saw anybody there"},
        {"i think so. it works", "I think so. It works"},
        {"i'm in", "I'm in"},
        {"at 5 p.m. we meet", "at 5 p.m. we meet"},
        {"see e.g. the docs", "see e.g. the docs"},
        {"Me and him went", "He and I went"},
    };
    expectRows(casual, rows);

    // Very casual: no capitals, the earlier steps still run.
    const auto veryCasual = [](const QString& t) { return TextPolish::grammarBasics(t, Tone::veryCasual); };
    const Row relaxed[] = {
        {"i think so. it works", "i think so. it works"},
        {"a apple", "an apple"},
    };
    expectRows(veryCasual, relaxed);
}

// Two dots shrink to one, but three stay as an ellipsis. Spaces and tabs collapse within a line
// while the line break survives. A dot that begins a word or number keeps the space before it, and
// a lone closing dot loses it; the .gitignore row needs both rules at once.
TEST(TextPolishTest, TidiesSpacingAndPunctuation) {
    const Row rows[] = {
        {"Hello , world !!", "Hello, world!!"},
        {"Wait..", "Wait."},
        {"Wait...", "Wait..."},
        {", hello", "hello"},
        {"yes ,.", "yes."},
        {"a  \t b", "a b"},
        {"\t line one\nline two \t", "line one\nline two"},
        {"the .env file", "the .env file"},
        {"add it to .gitignore .", "add it to .gitignore."},
        {"costs .5 more", "costs .5 more"},
    };
    expectRows(TextPolish::tidy, rows);
}

TEST(TextPolishTest, RunsTheFinishingChainInOrder) {
    // Several rows share an input and differ in their options, so the trace uses a name instead of
    // the input.
    struct ChainRow {
        const char* name;
        TextPolish::Options options;
        const char* input;
        const char* expected;
    };
    // Starts from the default Options and applies one change, so a row states just what it sets
    // and the other fields keep their defaults.
    const auto options = [](auto change) {
        TextPolish::Options o;
        change(o);
        return o;
    };
    const TextPolish::Options plain = options([](TextPolish::Options&) {});
    const TextPolish::Options grammar = options([](TextPolish::Options& o) {
        o.grammar = true;
        o.dictionary = {"Kubernetes"};
    });
    // Same settings as the grammar options plus translating. The same sentence must then come back
    // untouched, which shows that this flag overrides both the dictionary and the grammar step.
    const TextPolish::Options translating = options([](TextPolish::Options& o) {
        o.grammar = true;
        o.dictionary = {"Kubernetes"};
        o.translating = true;
    });
    const TextPolish::Options lists = options([](TextPolish::Options& o) { o.lists = true; });
    const TextPolish::Options casualLists = options([](TextPolish::Options& o) {
        o.lists = true;
        o.tone = Tone::veryCasual;
    });
    const TextPolish::Options email = options([](TextPolish::Options& o) { o.email = true; });
    const char* letter = "Hi Sam, thanks for the notes. I will send the report on Monday. Best regards, Alex";

    // The plain rows show what runs by default: stutters, repeats, profanity clean-up, spacing and
    // spoken dots. "th-" goes because "the" follows after a space, while "e-mail" has no space and
    // stays. Snapping depends on having a dictionary, not on grammar: the plain row has none and
    // keeps "kubernetis", and the next row snaps with a dictionary alone. "config dot json" closes
    // up, but "the dot env file" keeps the space before its dot.
    const ChainRow rows[] = {
        {"stutter", plain, "I- I think the the plan is fine", "I think the plan is fine"},
        {"stutterPrefix", plain, "th- the plan", "the plan"},
        {"hyphenatedWord", plain, "e-mail me", "e-mail me"},
        {"profanityAndTidy", plain, "this is bullshit , right", "this is nonsense, right"},
        {"snapWithoutGrammar", plain, "deploy to kubernetis", "deploy to kubernetis"},
        {"snapWithGrammarOff", options([](TextPolish::Options& o) { o.dictionary = {"Kubernetes"}; }),
         "deploy to kubernetis", "deploy to Kubernetes"},
        {"grammarAndSnap", grammar, "i think kubernetis is good. it works",
         "I think Kubernetes is good. It works"},
        {"translatingSkipsSnapAndGrammar", translating, "i think kubernetis is good. it works",
         "i think kubernetis is good. it works"},
        {"listsCapitalised", lists, "first wash second dry and finally fold", "1. Wash\n2. Dry\n3. Fold"},
        {"veryCasualListsKeepCase", casualLists, "first wash second dry and finally fold",
         "1. wash\n2. dry\n3. fold"},
        {"listsOff", plain, "first wash second dry and finally fold",
         "first wash second dry and finally fold"},
        {"emailLayout", email, letter,
         "Hi Sam,\n\nThanks for the notes. I will send the report on Monday.\n\nBest regards,\nAlex"},
        {"emailOff", plain, letter, letter},
        {"devanagariStop", plain, "यह अच्छा है.", "यह अच्छा है।"},
        {"codeTerms", plain, "open config dot json", "open config.json"},
        {"dotfileKeepsItsSpace", plain, "open config dot json and the dot env file",
         "open config.json and the .env file"},
    };
    for (const ChainRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextPolish::apply(QString::fromUtf8(row.input), row.options).toStdString(),
                  std::string(row.expected));
    }
}

} // namespace
} // namespace talvoren
