/*
 * Checks the rules behind the home window without building a widget: searches and snippets,
 * figures and labels, the choice of meeting, card previews and their cache, and the router. Most
 * tests are tables of inputs at the edges of a rule with the result expected there. The dashboard
 * test instead runs the fast search beside the plain matching functions and requires both to
 * agree. CardCache and Edition hold state for the whole process, so their tests compare a count
 * with its earlier value or put the setting back.
 */
#include "home/HomeRules.h"
#include "SearchTexts.h"
#include "home/HomeRouter.h"
#include "home/StatsSummary.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Built from its code point, so it is one QChar whatever the encoding of the source; the snippet
// sizes below count it as 1.
QString ellipsis = QString(QChar(0x2026));

// The byte search looks sixteen places at a time: a part found or missed at every place, across
// the blocks' edges and in the tail, and near misses that share the part's first and last bytes.
TEST(HomeRulesTest, ByteSearchFindsAPartAtEveryPlace) {
    // The parts are 1, 2, 3, 5 and 18 bytes long, so the last is longer than one block of sixteen.
    for (const QByteArray& part : {QByteArray("q"), QByteArray("qz"), QByteArray("q-z"),
                                   QByteArray("qu\xC3\xA9z"), QByteArray("q0123456789abcdefz")}) {
        // Lengths up to 59 give three full blocks and a tail of 11 bytes. A length shorter than
        // the part skips the inner loop and leaves only the miss below.
        for (int length = 0; length < 60; ++length) {
            for (int at = 0; at + part.size() <= length; ++at) {
                QByteArray bytes(length, 'x');
                bytes.replace(at, part.size(), part);
                EXPECT_TRUE(HomeRules::holdsBytes(bytes, part))
                    << part.constData() << " at " << at << " of " << length;
                // The same first and last bytes with one byte between them changed.
                if (part.size() > 2) {
                    // Needs three bytes or more: in "qz" the byte at + 1 is already the last one.
                    // The rest of the text is "x", so no other place can match.
                    bytes[at + 1] = '#';
                    EXPECT_FALSE(HomeRules::holdsBytes(bytes, part)) << part.constData() << " at " << at;
                }
            }
            // Every place holds the first byte of the part but none holds its "z". The one-byte
            // part "q" would be found here, so "z" is searched instead.
            EXPECT_FALSE(HomeRules::holdsBytes(QByteArray(length, 'q'), part.size() > 1 ? part : "z"));
        }
    }
    // An empty part counts as found, and a part longer than the text as missing.
    EXPECT_TRUE(HomeRules::holdsBytes("anything", ""));
    EXPECT_FALSE(HomeRules::holdsBytes("ab", "abc"));
}

// Plain ASCII notes are searched as stored, capitals read as small letters: a part found at every
// place whatever the case of the text, and never where only a byte 0x20 away would match.
TEST(HomeRulesTest, AsciiSearchIgnoresCaseAtEveryPlace) {
    // The parts are in small letters, as the search folds the text and not the part. "a@z" puts a
    // byte that has no small letter between two that do.
    for (const QByteArray& part : {QByteArray("q"), QByteArray("qz"), QByteArray("q-z"), QByteArray("a@z"),
                                   QByteArray("q0123456789abcdefz")}) {
        for (int length = 0; length < 60; ++length) {
            for (int at = 0; at + part.size() <= length; ++at) {
                QByteArray bytes(length, 'x');
                // First the part is written in capitals, then in small letters over the same
                // place; both must be found.
                bytes.replace(at, part.size(), part.toUpper());
                EXPECT_TRUE(HomeRules::holdsAsciiFolded(bytes, part))
                    << part.constData() << " at " << at << " of " << length;
                bytes.replace(at, part.size(), part);
                EXPECT_TRUE(HomeRules::holdsAsciiFolded(bytes, part));
                if (part.size() > 2) {
                    bytes[at + 1] = '#';
                    EXPECT_FALSE(HomeRules::holdsAsciiFolded(bytes, part))
                        << part.constData() << " at " << at;
                }
            }
            // "Q" folds to "q", so again each place offers the first byte and none the last.
            EXPECT_FALSE(HomeRules::holdsAsciiFolded(QByteArray(length, 'Q'), part.size() > 1 ? part : "z"));
        }
    }
    // Only A to Z have small letters: "@" (0x40) and "[" (0x5B) stay what they are.
    EXPECT_FALSE(HomeRules::holdsAsciiFolded("x@x", "x`x"));
    // Setting bit 0x20 turns "@" into "`" (0x60) and "[" into "{" (0x7B), so a fold that set it
    // without checking for a letter would find both.
    EXPECT_FALSE(HomeRules::holdsAsciiFolded("x[x", "x{x"));
    EXPECT_TRUE(HomeRules::holdsAsciiFolded("anything", ""));
    EXPECT_FALSE(HomeRules::holdsAsciiFolded("ab", "abc"));
    // Bytes above ASCII are compared as they are.
    EXPECT_TRUE(HomeRules::holdsAsciiFolded("Launch \xE2\x80\x94 Friday", "launch \xE2\x80\x94 f"));
    // "Ü" ends in 0x9C and "ü" in 0xBC, again 0x20 apart, yet they must not match here. The
    // literals are split because "b" and "e" are hex digits and would be read as part of the
    // escape.
    EXPECT_FALSE(HomeRules::holdsAsciiFolded("\xC3\x9C"
                                             "ber",
                                             "\xC3\xBC"
                                             "ber"));
}

// The hours sit on both sides of each change: morning is 5 to 11, afternoon 12 to 16, and the
// hours before 5 still belong to the evening.
TEST(HomeRulesTest, GreetingFollowsTheHour) {
    const struct {
        int hour;
        const char* greeting;
    } cases[] = {{0, "Good evening"},    {4, "Good evening"},    {5, "Good morning"},  {11, "Good morning"},
                 {12, "Good afternoon"}, {16, "Good afternoon"}, {17, "Good evening"}, {23, "Good evening"}};
    for (const auto& c : cases)
        EXPECT_EQ(HomeRules::greeting(c.hour), QString::fromUtf8(c.greeting)) << c.hour;
}

TEST(HomeRulesTest, MinutesSavedRoundHalvesAwayAndNeverGoBelowZero) {
    // Typing is reckoned at 40 words a minute, less the time spoken: 4000 / 40 - 30 = 70, and 300
    // / 40 - 0.5 = 7. For 10 words in two minutes the result is -1.75, shown as 0; 20 words in no
    // time give 0.5, which rounds up to 1.
    const struct {
        qint64 words;
        double seconds;
        qint64 expected;
    } shared[] = {{4000, 1800, 70}, {300, 30, 7}, {10, 120, 0}, {20, 0, 1}, {0, 0, 0}};
    for (const auto& c : shared)
        EXPECT_EQ(HomeRules::minutesSaved(c.words, c.seconds), c.expected) << c.words;

    // Hours appear from 60 minutes on, and then the minutes stay even when they are 0.
    EXPECT_EQ(HomeRules::timeSavedText(45), "45 min");
    EXPECT_EQ(HomeRules::timeSavedText(65), "1 h 5 min");
    EXPECT_EQ(HomeRules::timeSavedText(120), "2 h 0 min");
    EXPECT_EQ(HomeRules::timeSavedText(70), "1 h 10 min");
}

TEST(HomeRulesTest, WeekWordsCountSpaceSeparatedWordsOfTheLastSevenDays) {
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0));
    auto item = [](const char* text, const QDateTime& date) {
        HistoryItem i;
        i.text = QString::fromUtf8(text);
        i.date = date;
        return i;
    };
    // Two spaces in a row do not make an empty word between them.
    EXPECT_EQ(HomeRules::weekWords({item("two  words", now)}, now), 2);
    // Only spaces separate words, so a line break joins its neighbours into one.
    EXPECT_EQ(HomeRules::weekWords({item("line\nbreak", now)}, now), 1);
    EXPECT_EQ(HomeRules::weekWords({item("", now)}, now), 0);
    // 604800 seconds are seven days. A dictation exactly that old is out, and one second newer is
    // in.
    EXPECT_EQ(HomeRules::weekWords({item("exactly a week", now.addSecs(-604800))}, now), 0);
    EXPECT_EQ(HomeRules::weekWords({item("just inside", now.addSecs(-604799))}, now), 2);
}

// With an even count the higher of the two middle values is taken, not their mean: 300, 500, 700,
// 900 gives 700. The input need not be sorted, and an empty list gives 0.
TEST(HomeRulesTest, UpperMiddleMedian) {
    EXPECT_EQ(StatsSummary::upperMedian({}), 0);
    EXPECT_EQ(StatsSummary::upperMedian({300}), 300);
    EXPECT_EQ(StatsSummary::upperMedian({900, 300, 700, 500}), 700);
    EXPECT_EQ(StatsSummary::upperMedian({5, 1, 3}), 3);
}

TEST(HomeRulesTest, SnippetWindows) {
    const QString longText = QString(200, QLatin1Char('a'));
    // A match 10 characters in: no leading ellipsis, 90 characters after the match.
    QString text = QString(10, QLatin1Char('x')) + QStringLiteral("NEEDLE") + QString(200, QLatin1Char('y'));
    // The snippet keeps the text's own capitals, not those of the query.
    EXPECT_EQ(HomeRules::snippet(text, QStringLiteral("needle")),
              QString(10, QLatin1Char('x')) + "NEEDLE" + QString(90, QLatin1Char('y')) + ellipsis);
    // A match deep inside: 60 before, with a leading ellipsis.
    text = QString(100, QLatin1Char('x')) + QStringLiteral("needle") + QString(20, QLatin1Char('y'));
    // Only 20 characters follow the match, fewer than the 90 allowed, so no ellipsis ends the
    // snippet.
    EXPECT_EQ(HomeRules::snippet(text, QStringLiteral("needle")),
              ellipsis + QString(60, QLatin1Char('x')) + "needle" + QString(20, QLatin1Char('y')));
    // No match: the first 140 characters unchanged, line breaks kept.
    EXPECT_EQ(HomeRules::snippet(QStringLiteral("a\nb"), QStringLiteral("zzz")), "a\nb");
    // Cut from 200 characters, yet without an ellipsis: one is added only around a match.
    EXPECT_EQ(HomeRules::snippet(longText, QStringLiteral("zzz")), QString(140, QLatin1Char('a')));
    // Inside the window line breaks become spaces.
    EXPECT_EQ(HomeRules::snippet(QStringLiteral("one\ntwo"), QStringLiteral("two")), "one two");
    // The snippet's own search ignores diacritics and case; characters are user-perceived.
    EXPECT_EQ(HomeRules::snippet(QStringLiteral("Un café noir"), QStringLiteral("CAFE")), "Un café noir");
    // A thumbs up and a skin tone: two code points and four QChars, but one character to the
    // reader.
    const QString emoji = QStringLiteral("👍🏽");
    text = QString();
    for (int i = 0; i < 70; ++i)
        text += emoji;
    text += QStringLiteral("hit");
    const QString s = HomeRules::snippet(text, QStringLiteral("hit"));
    EXPECT_TRUE(s.startsWith(ellipsis + emoji));
    // 60 of the 70 emoji are kept before the match, so the size is 1 + 60 × 4 + 3 = 244 QChars. A
    // window counted in QChars would keep only 15 of them.
    EXPECT_EQ(s.size(), 1 + 60 * emoji.size() + 3);
}

// Capitals make no difference to a match, but accents do: "resume" misses "résumé", although the
// snippet's own search would find it.
TEST(HomeRulesTest, SearchMatchesCaseButNotDiacriticsAndCapsDictations) {
    Meeting a;
    a.id = "a";
    a.title = "Pricing";
    Meeting b;
    b.id = "b";
    b.transcript = "we talked about the résumé";
    EXPECT_EQ(HomeRules::matchingMeetings({a, b}, "PRICING").size(), 1);
    EXPECT_EQ(HomeRules::matchingMeetings({a, b}, "resume").size(), 0);
    EXPECT_EQ(HomeRules::matchingMeetings({a, b}, "RÉSUMÉ").size(), 1);
    QList<HistoryItem> items;
    for (int i = 0; i < 40; ++i) {
        HistoryItem item;
        // The query is only in the raw words, so a match shows that these are searched besides the
        // cleaned text. All 40 items match and 30 are returned.
        item.text = "cleaned";
        item.raw = "raw words";
        items << item;
    }
    EXPECT_EQ(HomeRules::matchingDictations(items, "raw").size(), 30);
    EXPECT_EQ(HomeRules::trimmedQuery(" \tword \t"), "word");
    // Spaces and tabs are trimmed, but a line break stays part of the query.
    EXPECT_EQ(HomeRules::trimmedQuery("  \n"), "\n");
}

// The dashboard's search over folded UTF-8 finds what a case-ignoring search of each text finds,
// in the same order, with the same snippets, whatever the script.
TEST(HomeRulesTest, DashboardSearchFindsWhatTheTextsHold) {
    const QList<testing::SearchText> texts = testing::foldingTexts();
    QList<Meeting> meetings;
    // Twenty meetings are more than the twelve a dashboard search returns, so the limit can be
    // reached.
    for (int i = 0; i < 20; ++i) {
        const testing::SearchText& t = texts.at(i % texts.size());
        Meeting m;
        m.id = QStringLiteral("m%1").arg(i);
        m.title = QString::fromUtf8(t.title);
        m.notes = QString::fromUtf8(t.notes);
        m.transcript = QString::fromUtf8(t.transcript);
        meetings << m;
    }
    Meeting odd;
    testing::withSurrogate(odd);
    // Placed among the others, not at the end, so that an index that slips at this meeting shows
    // in those after it.
    meetings.insert(3, odd);
    QList<HistoryItem> items;
    for (const char* said : {"the pricing page copy", "PRICING call", "straße"}) {
        HistoryItem item;
        item.text = QString::fromUtf8(said);
        item.raw = item.text.toLower();
        items << item;
    }
    for (const char* query :
         {"pricing", "PRICING", "über-f", "STRASSE", "straße", "σας", "😀", "nandini's", "RÉSUMÉ", "resume",
          "i̇stanbul", "İSTANBUL", "end\nnotes", "zebra", "o", "4 k, ⱥ"}) {
        const QString trimmed = QString::fromUtf8(query);
        const QList<Meeting> all = HomeRules::matchingMeetings(meetings, trimmed);
        const HomeRules::DashboardFinds finds = HomeRules::dashboardSearch(meetings, items, trimmed);
        EXPECT_EQ(finds.meetingCount, all.size()) << query;
        // At most twelve meetings are returned, while meetingCount tells how many matched in all.
        EXPECT_EQ(finds.meetings, all.mid(0, 12)) << query;
        // The loop below reads a snippet for each meeting, so a difference in size has to end the
        // test here.
        ASSERT_EQ(finds.meetingSnippets.size(), finds.meetings.size()) << query;
        for (qsizetype i = 0; i < finds.meetings.size(); ++i) {
            const Meeting& m = finds.meetings.at(i);
            // A match in the title or the notes takes the snippet from the notes. With a match in
            // the title alone, that is simply how the notes begin. The transcript is used only
            // when neither holds the query.
            const bool inNotes = m.title.contains(trimmed, Qt::CaseInsensitive) ||
                                 m.notes.text().contains(trimmed, Qt::CaseInsensitive);
            EXPECT_EQ(finds.meetingSnippets.at(i),
                      HomeRules::snippet(inNotes ? m.notes : m.transcript, trimmed))
                << query;
        }
        const QList<HistoryItem> said = HomeRules::matchingDictations(items, trimmed);
        ASSERT_EQ(finds.dictations.size(), said.size()) << query;
        for (qsizetype i = 0; i < said.size(); ++i) {
            EXPECT_EQ(finds.dictations.at(i).text, said.at(i).text) << query;
            EXPECT_EQ(finds.dictationSnippets.at(i), HomeRules::snippet(said.at(i).text, trimmed)) << query;
        }
    }
    // A fixed count, because the comparisons above would also hold if both searches found nothing.
    EXPECT_EQ(HomeRules::dashboardSearch(meetings, items, QString::fromUtf8("4 k, ⱥ")).meetingCount, 2);
}

// Any status but ready decides the badge whatever the duration: a recording of 50 seconds reads
// "Recording". When ready, whole minutes are shown, rounded down but at least 1, so 30 and 119
// seconds both read "1 min". A duration of zero or less reads "Notes".
TEST(HomeRulesTest, CardBadges) {
    using S = Meeting::Status;
    using C = HomeRules::ChipColour;
    const struct {
        S status;
        double duration;
        HomeRules::Badge badge;
    } cases[] = {{S::recording, 50, {"Recording", C::red}}, {S::processing, 50, {"Writing notes", C::orange}},
                 {S::failed, 0, {"Failed", C::orange}},     {S::ready, 30, {"1 min", C::talv}},
                 {S::ready, 59, {"1 min", C::talv}},        {S::ready, 119, {"1 min", C::talv}},
                 {S::ready, 120, {"2 min", C::talv}},       {S::ready, 3600, {"60 min", C::talv}},
                 {S::ready, 0, {"Notes", C::talv}},         {S::ready, -4, {"Notes", C::talv}}};
    for (const auto& c : cases)
        EXPECT_EQ(HomeRules::badge(c.status, c.duration), c.badge) << c.duration;
}

TEST(HomeRulesTest, AvatarInitialsAndColours) {
    // "Speaker" and a number give "S" and the whole number. With a small "s" the name is like any
    // other, and its first letter is kept as written.
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"You", "Y"},       {"Speaker 2", "S2"}, {"Speaker 12", "S12"},
                 {"speaker 3", "s"}, {"Marisol", "M"},    {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(HomeRules::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials));
    // h = (h × 31 + u) mod 360 over the scalars: "ab" is (97 × 31 + 98) mod 360.
    EXPECT_EQ(HomeRules::avatarHue("ab"), (97 * 31 + 98) % 360);
    // A name must give the same hue at each call, or a speaker would change colour between views.
    EXPECT_EQ(HomeRules::avatarHue("Speaker 3"), HomeRules::avatarHue("Speaker 3"));
    // "You" takes the accent colour passed in. Other names get a hue of their own at a fixed
    // saturation and value, compared with a tolerance because QColor stores its components as
    // integers.
    EXPECT_EQ(HomeRules::avatarColour("You", QColor(Qt::green)), QColor(Qt::green));
    const QColor c = HomeRules::avatarColour("Vikram", QColor(Qt::green));
    EXPECT_NEAR(c.hsvSaturationF(), 0.45, 0.01);
    EXPECT_NEAR(c.valueF(), 0.7, 0.01);
}

TEST(HomeRulesTest, MeetingsPageSelectionAndFilter) {
    Meeting newest;
    newest.id = "n";
    newest.title = "Standup";
    Meeting older;
    older.id = "o";
    older.notes = "pricing notes";
    older.transcript = "only in transcript";
    const QList<Meeting> all{newest, older};
    EXPECT_EQ(HomeRules::filtered(all, "").size(), 2);
    EXPECT_EQ(HomeRules::filtered(all, "PRICING").size(), 1);
    // The filter reads titles and notes; a word found only in the transcript is no match, unlike
    // in matchingMeetings.
    EXPECT_EQ(HomeRules::filtered(all, "transcript").size(), 0);
    EXPECT_EQ(HomeRules::selected(all, QString("o"))->id, "o");
    // An id no longer in the list falls back to the first meeting, and so does "ask", which names
    // the chat and no meeting. Only an empty list selects nothing.
    EXPECT_EQ(HomeRules::selected(all, QString("deleted"))->id, "n");
    EXPECT_EQ(HomeRules::selected(all, QString("ask"))->id, "n");
    EXPECT_FALSE(HomeRules::selected({}, QString("o")));
    // The fallback meeting is outlined as if it had been chosen, but not under "ask", when the
    // chat is shown in its place.
    EXPECT_TRUE(HomeRules::isOutlined(newest, newest, QString("deleted")));
    EXPECT_FALSE(HomeRules::isOutlined(newest, newest, QString("ask")));
    EXPECT_FALSE(HomeRules::isOutlined(older, newest, std::nullopt));
}

TEST(HomeRulesTest, CardPreviewAndCache) {
    Meeting m;
    m.id = "cache-1";
    m.title = "T";
    m.notes = "## Summary\n- A sentence that is long enough to show\n";
    m.transcript = "[00:01] You: hi\n[00:02] Vikram: hello";
    // The heading is too short to be a preview, so the next line is taken, without its list mark.
    EXPECT_EQ(CardCache::preview(m), "A sentence that is long enough to show");
    // A line needs more than 20 characters once its marks are removed: 20 digits are skipped and
    // 21 are shown. With no such line the duration stands in, 150 seconds as "2 min", and without
    // a duration the preview is empty.
    const struct {
        const char* notes;
        double duration;
        const char* preview;
    } cases[] = {
        {"## 12345678901234567890", 59, "1 min"}, // exactly 20 after trimming: skipped
        {"## 123456789012345678901", 59, "123456789012345678901"},
        {"short", 150, "2 min"},
        {"- **Decision:** ship the blue plan on Friday", 0, "Decision: ship the blue plan on Friday"},
        {"We keep *only* the __blue__ plan for launch", 0, "We keep only the blue plan for launch"},
        {"**Owner:** Sam", 600, "10 min"}, // short once the marks are gone
        {"Keep 2 * 3 * 4 and snake_case_name as they are", 0,
         "Keep 2 * 3 * 4 and snake_case_name as they are"},
        {"short", 0, ""}};
    for (const auto& c : cases) {
        Meeting x;
        x.notes = QString::fromUtf8(c.notes);
        x.duration = c.duration;
        EXPECT_EQ(CardCache::preview(x), QString::fromUtf8(c.preview)) << c.notes;
    }

    // The counter runs for the whole process, so only its growth is checked.
    const int before = CardCache::builds();
    const auto [speakers, preview] = CardCache::get(m);
    EXPECT_EQ(speakers, QStringList({"You", "Vikram"}));
    CardCache::get(m);
    // The first get builds the record and the second finds it.
    EXPECT_EQ(CardCache::builds(), before + 1);
    m.notes = m.notes.text().replace(QLatin1Char('A'), QLatin1Char('B')); // same length: the record stays
    EXPECT_EQ(CardCache::get(m).second, preview);
    // One character more changes the length of the notes, and with it the stamp, so the record is
    // built anew.
    m.notes = m.notes.text() + QLatin1Char('!');
    CardCache::get(m);
    EXPECT_EQ(CardCache::builds(), before + 2);
}

// The stamp takes the lengths of the transcript and notes and a hash of the title: here 1000 × 31
// + 7 = 31007 plus the hash, in unsigned 64-bit arithmetic where overflow wraps. An edit that
// keeps both lengths and the title keeps the stamp too.
TEST(HomeRulesTest, CardStampWrapsUnsigned) {
    Meeting m;
    m.transcript = QString(1000, QLatin1Char('x'));
    m.notes = QString(7, QLatin1Char('y'));
    m.title = "t";
    EXPECT_EQ(CardCache::stamp(m), quint64(1000) * 31u + 7u + quint64(qHash(QStringLiteral("t"))));
}

TEST(HomeRouterTest, PagesTitlesAndEdition) {
    EXPECT_EQ(HomePages::visible().size(), 8);
    EXPECT_EQ(HomePages::title(HomePage::home), "Home");
    EXPECT_EQ(HomePages::symbol(HomePage::home), "house");
    // A raw value must match exactly; an unknown or empty one gives no page instead of a default.
    EXPECT_FALSE(fromRaw<HomePage>(u"Settings"));
    EXPECT_FALSE(fromRaw<HomePage>(u""));
    EXPECT_FALSE(fromRaw<HomePage>(u"themes"));
    EXPECT_EQ(fromRaw<HomePage>(u"appearance"), HomePage::appearance);
    // The edition is shared by the whole process and is put back below. The checks between are
    // EXPECTs, which carry on after a failure; an ASSERT would return before the edition was
    // restored.
    Edition::setAppStore(true);
    EXPECT_EQ(HomePages::visible().size(), 7);
    EXPECT_FALSE(HomePages::visible().contains(HomePage::appearance));
    EXPECT_EQ(HomePages::title(HomePage::home), "Dictate");
    EXPECT_EQ(HomePages::symbol(HomePage::home), "mic");
    Edition::setAppStore(false);

    HomeRouter router;
    // Both signals write to one list, so their order can be checked: the meeting is announced
    // first, and a listener to pageChanged already finds it selected.
    QStringList order;
    QObject::connect(&router, &HomeRouter::meetingChanged, [&] { order << "meeting"; });
    QObject::connect(&router, &HomeRouter::pageChanged, [&] { order << "page"; });
    router.openMeeting("demo-acme");
    EXPECT_EQ(order, QStringList({"meeting", "page"}));
    router.openMeeting("demo-hiring"); // already on Meetings: only the selection changes
    EXPECT_EQ(order, QStringList({"meeting", "page", "meeting"}));
}

} // namespace
} // namespace talvoren
