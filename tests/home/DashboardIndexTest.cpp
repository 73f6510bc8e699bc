// The dashboard's index of words finds what reading every text finds, whatever the search text
// spans and however far the index has come, costs a search a fraction of reading every text, and
// stops a search that was overtaken.
#include "home/DashboardIndex.h"
#include "SearchTexts.h"
#include "home/DemoMeetings.h"
#include "home/WordIndex.h"
#include "support/CostGrowth.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

Meeting meeting(const QString& id, const QString& title, const QString& notes, const QString& transcript) {
    Meeting m;
    m.id = id;
    m.title = title;
    m.notes = notes;
    m.transcript = transcript;
    m.date = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC).addDays(-id.size());
    return m;
}

// The search's folding texts, and texts whose words run across a title's number, Markdown and a
// transcript's speaker, and words joined by hyphens and dots.
QList<Meeting> meetings() {
    QList<testing::SearchText> texts = testing::foldingTexts();
    texts << testing::SearchText{"Acme sync #12", "## Summary\nAcme wants 40 seats - SSO (Okta)",
                                 "[00:03] Speaker 1: acme, send it"}
          << testing::SearchText{"Weekly sync", "sync-up at 10:30; then lunch",
                                 "I'll sync up... then -- the end."};
    QList<Meeting> out;
    for (int i = 0; i < 27; ++i) {
        const testing::SearchText& t = texts.at(i % texts.size());
        out << meeting(QStringLiteral("m%1").arg(i), QString::fromUtf8(t.title), QString::fromUtf8(t.notes),
                       QString::fromUtf8(t.transcript));
    }
    Meeting odd = meeting("odd", "", "", "");
    testing::withSurrogate(odd);
    out.insert(3, odd);
    return out;
}

QList<HistoryItem> dictations() {
    QList<HistoryItem> items;
    int i = 0;
    for (const char* said :
         {"the pricing page copy", "PRICING call", "straße", "sync up with acme", "end. notes"}) {
        HistoryItem item;
        item.date = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC).addSecs(-60 * ++i);
        item.text = QString::fromUtf8(said);
        item.raw = item.text.toLower() + QStringLiteral(" raw");
        items << item;
    }
    return items;
}

const char* const queries[] = {
    "pricing", "PRICING",  "über-f",   "STRASSE",    "straße", "σας",    "😀",      "nandini's", "RÉSUMÉ",
    "resume",  "i̇stanbul", "İSTANBUL", "end\nnotes", "zebra",  "o",      "4 k, ⱥ", "k, ⱥ",      "acme s",
    "acme, s", "e s",      "sync up",  "sync-up",    "c-u",    "-",      " - ",    "--",        ". ",
    "...",     "#1",       "1",        "12",         ": ",     "#12",    "0:3",    "ing sy",    "raw",
    "end. no", "ch r",     "😀 o",      "s 4",        "(okta)", "nd\nno",
};

void expectSameFinds(const DashboardIndex& index, const QList<Meeting>& all, const QList<HistoryItem>& items,
                     const char* step) {
    for (const char* query : queries) {
        const QString trimmed = QString::fromUtf8(query);
        const HomeRules::DashboardFinds read = HomeRules::dashboardSearch(all, items, trimmed);
        const std::optional<HomeRules::DashboardFinds> found = index.search(trimmed);
        ASSERT_TRUE(found) << step << ": " << query;
        EXPECT_EQ(found->trimmed, trimmed) << step << ": " << query;
        EXPECT_EQ(found->meetingCount, read.meetingCount) << step << ": " << query;
        EXPECT_EQ(found->meetings, read.meetings) << step << ": " << query;
        EXPECT_EQ(found->meetingSnippets, read.meetingSnippets) << step << ": " << query;
        ASSERT_EQ(found->dictations.size(), read.dictations.size()) << step << ": " << query;
        for (qsizetype i = 0; i < read.dictations.size(); ++i)
            EXPECT_EQ(found->dictations.at(i).id, read.dictations.at(i).id) << step << ": " << query;
        EXPECT_EQ(found->dictationSnippets, read.dictationSnippets) << step << ": " << query;
    }
}

TEST(DashboardIndexTest, FindsWhatReadingEveryTextFindsAsTheStoresChange) {
    QList<Meeting> all = meetings();
    const QList<HistoryItem> items = dictations();
    DashboardIndex index;
    index.setDictations(items);
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"nothing indexed yet", [&] { index.setMeetings(all); }},
        {"part indexed", [&] { index.indexMore(10); }},
        {"all indexed", [&] { index.indexMore(1000); }},
        {"one meeting changed, one gone, one new, an id twice",
         [&] {
             all[5].transcript = QStringLiteral("now about pricing and acme sync");
             all.removeAt(9);
             all.prepend(meeting("new", "New acme sync", "pricing", "ΣΑΣ"));
             all.append(all.at(2));
             index.setMeetings(all);
         }},
        {"the changes indexed", [&] { index.indexMore(1000); }},
        {"most changed: their words are taken again",
         [&] {
             for (qsizetype i = 0; i < all.size(); i += 2)
                 all[i].notes = all.at(i).notes.text() + QStringLiteral(" straße sync-up");
             index.setMeetings(all);
             index.indexMore(7);
         }},
        {"all gone",
         [&] {
             all.clear();
             index.setMeetings(all);
         }},
    };
    for (const auto& s : steps) {
        s.change();
        ASSERT_NO_FATAL_FAILURE(expectSameFinds(index, all, items, s.step));
    }
}

// More than twelve meetings and thirty dictations found: the count is of all, the lists are the
// first twelve and thirty, in the stores' order.
TEST(DashboardIndexTest, CountsEveryMeetingAndListsTheFirstOnes) {
    QList<Meeting> all;
    for (int i = 0; i < 40; ++i)
        all << meeting(QStringLiteral("x%1").arg(i), QStringLiteral("Sync %1").arg(i), "budget", "");
    QList<HistoryItem> items;
    for (int i = 0; i < 45; ++i) {
        HistoryItem item;
        item.text = QStringLiteral("budget note %1").arg(i);
        items << item;
    }
    DashboardIndex index;
    index.setMeetings(all);
    index.indexMore(1000);
    index.setDictations(items);
    const std::optional<HomeRules::DashboardFinds> found = index.search("budget");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->meetingCount, 40);
    EXPECT_EQ(found->meetings, all.mid(0, 12));
    ASSERT_EQ(found->dictations.size(), 30);
    EXPECT_EQ(found->dictations.last().text, "budget note 29");
}

TEST(DashboardIndexTest, AnOvertakenSearchStops) {
    DashboardIndex index;
    index.setMeetings(meetings());
    index.indexMore(5);
    EXPECT_FALSE(index.search("pricing", [] { return true; }));
    int asked = 0;
    EXPECT_FALSE(index.search("pricing", [&] { return ++asked > 1; }));
    EXPECT_TRUE(index.search("pricing", [] { return false; }));
}

// 2,000 meetings of the sample meetings' texts, as a user of some years has them.
QList<Meeting> many(int count) {
    const QList<Meeting> samples = DemoMeetings::all(QDateTime(QDate(2026, 12, 16), QTime(10, 30)));
    QList<Meeting> out;
    for (int i = 0; i < count; ++i) {
        Meeting m = samples.at(i % samples.size());
        m.id = QStringLiteral("2026-%1").arg(i, 5, 10, QLatin1Char('0'));
        m.title = QStringLiteral("%1 #%2").arg(m.title).arg(i);
        out << m;
    }
    return out;
}

// A key costs the words it looks up and the few texts they leave undecided, not a reading of every
// text: a fraction of the whole search for a word, words across a separator and a word found
// nowhere; and the index keeps a fraction of the texts' size.
TEST(DashboardIndexTest, ASearchReadsOnlyTheTextsItsWordsLeaveUndecided) {
    const QList<Meeting> all = many(2000);
    DashboardIndex index;
    index.setMeetings(all);
    while (index.unindexed() > 0)
        index.indexMore(500);
    for (const char* query : {"#1234", "1999", "okta #12", "zebra"}) {
        const QString trimmed = QString::fromUtf8(query);
        const double read = testing::threadCpuMs([&] { HomeRules::dashboardSearch(all, {}, trimmed); });
        const double looked = testing::threadCpuMs([&] { EXPECT_TRUE(index.search(trimmed)); });
        // The reading is mostly Qt's string search, which a sanitizer build leaves uninstrumented
        // while the index's own code runs several times slower.
        EXPECT_LT(looked, read * testing::buildSlowdown() / 5)
            << query << ": " << looked << " ms with the index, " << read << " ms reading";
    }
    qsizetype text = 0;
    for (const Meeting& m : all)
        text += m.title.size() + m.notes.utf8()->size() + m.transcript.utf8()->size();
    EXPECT_LT(qsizetype(index.bytes()), text / 4)
        << index.bytes() << " bytes of words for " << text << " of text";
}

TEST(WordIndexTest, WordsStandForWhatASearchTextSpans) {
    WordIndex::Builder builder;
    const char* texts[] = {"acme sync", "the acme", "syncing, acme-wide", "zebra"};
    for (std::uint32_t i = 0; i < std::size(texts); ++i)
        builder.add(i, texts[i]);
    const WordIndex index = builder.finish(std::size(texts));
    const struct {
        const char* folded;
        std::vector<std::uint32_t> texts;
        bool exact;
    } cases[] = {
        {"cme", {0, 1, 2}, true},     // inside a word: exactly those
        {"acme s", {0, 2}, false},    // ends in acme, then a word starting with s
        {"e sync", {0, 2}, false},    // a word ending in e, then one starting with sync
        {" acme ", {0, 1, 2}, false}, // acme as a whole word
        {",", {0, 1, 2, 3}, false},   // no word: any text
        {"ync,", {0}, false},         // a word ending in ync
        {"zebra acme", {}, false},
    };
    for (const auto& c : cases) {
        const WordIndex::Candidates found = index.find(c.folded);
        std::vector<std::uint32_t> got;
        for (std::uint32_t i = 0; i < index.texts(); ++i)
            if (found.has(i)) got.push_back(i);
        EXPECT_EQ(got, c.texts) << c.folded;
        EXPECT_EQ(found.exact, c.exact) << c.folded;
    }
}

} // namespace
} // namespace talvoren
