/*
 * Checks how cleaned dictation is judged and how a whole file of cases is run and reported. The
 * table test calls the phrase check directly, without settings or a server. The run tests write a
 * case file, let a fake model answer according to the raw text found in the prompt, and compare
 * the printed lines. They also watch the settings, because a run changes the regional format and
 * language while it works and has to restore the user's values.
 */
#include "eval/GrammarEval.h"

#include "EvalFixture.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

TEST(GrammarEvalCheck, RequiredAndForbiddenPhrasesTable) {
    // Required entries are split at "|" and one piece found as a substring is enough. Pieces keep
    // their spaces, so " am|pm " fails on "10am". A forbidden single word must stand alone: "cat"
    // is found in "cat's" but not in "category", and accented letters or combining marks count as
    // part of the word. Forbidden entries containing a space or apostrophe are matched as
    // substrings instead.
    const struct {
        const char* name;
        QStringList must;
        QStringList mustNot;
        const char* text;
        QStringList missing;
        QStringList forbidden;
    } cases[] = {
        {"an alternative is enough", {"colour|color"}, {}, "The color red", {}, {}},
        {"required phrases are substrings", {"cat"}, {}, "category", {}, {}},
        {"both sides lower-cased", {"Meeting"}, {}, "meeting", {}, {}},
        {"no alternative at all is always missing", {"", "|"}, {}, "anything", {"", "|"}, {}},
        {"pieces are not trimmed", {" am|pm "}, {}, "10am", {" am|pm "}, {}},
        {"no-break spaces read as spaces", {"10 am"}, {}, "At 10\u00a0AM", {}, {}},
        {"narrow no-break spaces read as spaces", {"10 am"}, {}, "At 10\u202fam", {}, {}},
        {"a word is not found inside words", {}, {"cat"}, "category and concatenate", {}, {}},
        {"a word beside a sign", {}, {"cat"}, "Cat.", {}, {"cat"}},
        {"a word before an apostrophe", {}, {"cat"}, "the cat's toy", {}, {"cat"}},
        {"a combining mark continues the word", {}, {"cafe"}, "cafe\u0301", {}, {}},
        {"a letter outside ASCII continues the word", {}, {"caf"}, "caf\u00e9", {}, {}},
        {"an entry with an apostrophe is a substring", {}, {"don't"}, "we don'ts", {}, {"don't"}},
        {"an entry with a space is a substring", {}, {"thank you"}, "thank yous", {}, {"thank you"}},
        {"trimmed for the word test, reported as written", {}, {" Um "}, "um, ok", {}, {" Um "}},
        {"missing and forbidden together", {"hello", "bye"}, {"hey"}, "Hey, bye", {"hello"}, {"hey"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrammarEval::Case input;
        input.must = c.must;
        input.mustNot = c.mustNot;
        const GrammarEval::Check found = GrammarEval::check(input, QString::fromUtf8(c.text));
        // Entries are reported exactly as the case wrote them, spaces and alternatives included,
        // although the comparison ignores case.
        EXPECT_EQ(found.missing, c.missing);
        EXPECT_EQ(found.forbidden, c.forbidden);
    }
}

// A clean-up model that answers each raw text with a fixed cleaned text.
class GrammarEvalRun : public testing::EvalFixture {
protected:
    // The first answer uses a narrow no-break space, so its case passes only if that is treated as
    // a plain space. The last stays English, to fail a case that asks for Hindi.
    QMap<QString, QString> answers{
        {QStringLiteral("the meeting is at ten am"), QStringLiteral("The meeting is at 10\u202fam.")},
        {QStringLiteral("so feed the cat first"), QStringLiteral("Feed the cat first.")},
        {QStringLiteral("hello there good night"), QStringLiteral("Hello there\nGood night")},
        {QStringLiteral("main kal aaunga"), QStringLiteral("I will come tomorrow.")},
    };

    // Starts from values that differ from what the cases ask for, so a missing restore would be
    // noticed.
    GrammarEvalRun() {
        settings->setOutputLanguage(QStringLiteral("French"));
        settings->setRegionalFormat(RegionalFormat::uk);
        server.setHandler([this](const FakeHttpServer::Request& request) {
            const QString text = prompt(request);
            // Searches for the raw text inside the prompt, which may hold more than that text. A
            // prompt matching no key is echoed back.
            for (auto it = answers.begin(); it != answers.end(); ++it)
                if (text.contains(it.key())) return chatAnswer(it.value());
            return chatAnswer(text);
        });
    }

    // Each call overwrites the same cases.json, so a test should finish with one file before
    // writing the next.
    QString file(const QByteArray& json) {
        const QString path = folder.filePath(QStringLiteral("cases.json"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(json);
        return path;
    }

    // Case 1 passes. Case 2 fails on "cat" but not on "dog", case 3 lacks its phrase, and case 4
    // comes back in the wrong language. Case 3 has no tag and carries an unknown key, which is
    // ignored.
    static constexpr const char* cases = R"([
      {"raw":"the meeting is at ten am","must":["10 am|10am"],"tag":"time","region":"us"},
      {"raw":"so feed the cat first","must":["feed"],"mustNot":["cat","dog"],"tag":"fillers","app":"com.apple.Notes"},
      {"raw":"hello there good night","must":["missing phrase"],"app":"notes","extra":true},
      {"raw":"main kal aaunga","writeIn":"Hindi","tag":"fillers"}
    ])";
};

TEST_F(GrammarEvalRun, PrintsFailingCasesAndTallies) {
    QList<RegionalFormat> formats;
    QObject::connect(settings.get(), &AppSettings::regionalFormatChanged,
                     [&] { formats << settings->regionalFormat(); });
    GrammarEval::run(file(cases), CleanupMode::api, *settings, false, 0, environment());

    // Three failing cases take three lines each, followed by a blank, the heading, three tags, the
    // engines and the total: 9 + 1 + 1 + 3 + 1 + 1 = 16.
    ASSERT_EQ(printed.size(), 16) << printed.join('\n').toStdString();
    // Entry 7 is compared with itself to skip it here; its engine label is checked only by prefix
    // below. A line break in the cleaned text is shown as a sign, which keeps each result on one
    // line.
    EXPECT_EQ(printed.mid(0, 12), (QStringList{
                                      "\u2717 #2 [fillers] so feed the cat first",
                                      "    \u2192 [api] Feed the cat first.",
                                      "    should not contain: [\"cat\"]",
                                      "\u2717 #3 [other] hello there good night",
                                      "    \u2192 [api] Hello there \u23ce Good night",
                                      "    missing: [\"missing phrase\"]",
                                      "\u2717 #4 [fillers] main kal aaunga",
                                      printed[7],
                                      "    not written in Hindi",
                                      "",
                                      "by tag:",
                                      "  fillers: 0/2",
                                  }));
    EXPECT_TRUE(printed[7].startsWith(QStringLiteral("    \u2192 [api"))) << printed[7].toStdString();
    // Tags are listed alphabetically, not in the order of the cases.
    EXPECT_EQ(printed[12], QStringLiteral("  other: 0/1"));
    EXPECT_EQ(printed[13], QStringLiteral("  time: 1/1"));
    // The average depends on real timing, so only its shape is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^engines: \\[\"api[^\\]]*\\]  avg \\d+ ms$"))
                    .match(printed[14])
                    .hasMatch())
        << printed[14].toStdString();
    EXPECT_EQ(printed[15], QStringLiteral("GRAMMAR 1/4"));
    EXPECT_TRUE(pauses.isEmpty());

    // Each case's own format, none when absent, then the user's again.
    EXPECT_EQ(formats, (QList<RegionalFormat>{RegionalFormat::us, RegionalFormat::none, RegionalFormat::uk}));
    EXPECT_EQ(settings->outputLanguage(), QStringLiteral("French"));
    EXPECT_EQ(settings->regionalFormat(), RegionalFormat::uk);
}

TEST_F(GrammarEvalRun, VerboseShowsPassingCasesAndPaceSpacesThemOut) {
    // Neither case forbids anything, and the second requires nothing either, so both pass and are
    // visible only because verbose is on.
    GrammarEval::run(file(R"([{"raw":"the meeting is at ten am","must":["10 am"],"tag":"t"},
                              {"raw":"so feed the cat first","tag":"t"}])"),
                     CleanupMode::api, *settings, true, 500, environment());
    EXPECT_EQ(printed.mid(0, 4), (QStringList{
                                     "\u2713 #1 [t] the meeting is at ten am",
                                     "    \u2192 [api] The meeting is at 10\u202fam.",
                                     "\u2713 #2 [t] so feed the cat first",
                                     "    \u2192 [api] Feed the cat first.",
                                 }));
    EXPECT_EQ(printed.mid(4, 3), (QStringList{"", "by tag:", "  t: 2/2"}));
    EXPECT_TRUE(printed[7].startsWith(QStringLiteral("engines: [\"api\": 2]  avg ")));
    EXPECT_EQ(printed.last(), QStringLiteral("GRAMMAR 2/2"));
    // The pace is in milliseconds and the pause in seconds, so 500 becomes 0.5. Two cases give a
    // single pause, between them.
    EXPECT_EQ(pauses, QList<double>{0.5});
}

TEST_F(GrammarEvalRun, EmptyAndBrokenFiles) {
    // An empty list is valid: it prints no tags, an empty engine map and an average of 0 instead
    // of dividing by zero. A negative pace is accepted as well.
    GrammarEval::run(file("[]"), std::nullopt, *settings, false, -5, environment());
    EXPECT_EQ(printed, (QStringList{"", "by tag:", "engines: [:]  avg 0 ms", "GRAMMAR 0/0"}));
    EXPECT_EQ(settings->outputLanguage(), QStringLiteral("French"));

    printed.clear();
    // Taken as a baseline because the fixtures have already written settings of their own.
    const int writesBefore = standard.totalWrites();
    // In turn: a second entry without raw text, a string where a list belongs, an object instead
    // of an array, and broken JSON. The first has a valid case ahead of the bad one.
    for (const char* bad :
         {R"([{"raw":"a"},{"tag":"no raw"}])", R"([{"raw":"a","must":"x"}])", R"({"raw":"a"})", "["}) {
        EXPECT_THROW(GrammarEval::run(file(bad), std::nullopt, *settings, false, 0, environment()),
                     std::runtime_error)
            << bad;
    }
    EXPECT_THROW(GrammarEval::run(folder.filePath(QStringLiteral("absent.json")), std::nullopt, *settings,
                                  false, 0, environment()),
                 std::runtime_error);
    // Nothing printed, stored or requested shows that the whole file is decoded before the first
    // case runs, so a bad entry cannot leave a run half done.
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_EQ(standard.totalWrites(), writesBefore);
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
} // namespace talvoren
