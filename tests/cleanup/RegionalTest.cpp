/*
 * Pins the rewriting of dictated numbers, percentages, clock times, mail addresses and rupee
 * amounts. Tables of input and expected text go through one helper that calls Regional::apply with
 * the row's format. General passes are expected under each format, while money changes under india
 * alone. The number parser and the digit grouping behind such amounts are also checked directly,
 * which helps to tell a parsing error from a rewriting one.
 */
#include "cleanup/Regional.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace talvoren {
namespace {

struct Row {
    RegionalFormat format;
    // UTF-8 bytes, since rows hold rupee signs, curly apostrophes and special dashes; expectRows
    // decodes them with fromUtf8.
    const char* input;
    const char* expected;
};

constexpr RegionalFormat none = RegionalFormat::none;
constexpr RegionalFormat india = RegionalFormat::india;
constexpr RegionalFormat us = RegionalFormat::us;
constexpr RegionalFormat uk = RegionalFormat::uk;

// A failed EXPECT_EQ reports a line in this helper, so the trace adds the format and input that
// identify the row. Expectations don't stop the loop, and one run lists each broken row. Both
// sides become std::string so that contents are compared and printed as readable text.
void expectRows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << toRaw(row.format).toStdString() << ": " << row.input);
        EXPECT_EQ(Regional::apply(QString::fromUtf8(row.input), row.format).toStdString(),
                  std::string(row.expected));
    }
}

// Number words from ten up turn into digits before an ordinary noun ("ten tickets"), while smaller
// ones need a time unit or a clock time: "nine tickets" stays, "five minutes" and "at five"
// change. "at five people" stays because a noun follows. In "x–two to three weeks" the glued "two"
// blocks the range, yet "three weeks" still converts by itself. "priyar at gmail" loses its
// trailing r, but "omar" keeps it. The closing rupee rows prove that money is left alone outside
// india.
TEST(RegionalTest, GeneralPassesRunForEveryFormat) {
    const Row rows[] = {
        {none, "", ""},
        {india, "", ""},
        {none, "mail rahul at gmail dot com today", "mail rahul@gmail.com today"},
        {uk, "write to Rahul.K at the rate of outlook dot co.in", "write to rahul.k@outlook.co.in"},
        {us, "Mail Team at Example.COM now", "Mail team@example.com now"},
        {none, "mail priyar at gmail dot com", "mail priya@gmail.com"},
        {none, "mail omar at gmail dot com", "mail omar@gmail.com"},
        {none, "Send to Priya.Sharma@Example.com please", "Send to priya.sharma@example.com please"},
        // Only the spoken "dot" or a full stop inside a written domain joins an address, never a sentence
        // end.
        {none, "See you at home. In an hour", "See you at home. In an hour"},
        {none, "We met at Noon. Co-founders came", "We met at Noon. Co-founders came"},
        {none, "mail sam at gmail .com", "mail sam at gmail .com"},
        {none, "See you at home.In an hour", "See you at home.In an hour"},
        {none, "mail sam at gmail.com", "mail sam@gmail.com"},
        {us, "wait five minutes", "wait 5 minutes"},
        {uk, "two to three weeks", "2 to 3 weeks"},
        {none, "ten to fifteen per cent", "10 to 15%"},
        {none, "twenty percent", "20%"},
        {none, "15 per cent and 2.5 percent", "15% and 2.5%"},
        {none, "one minute and one hour", "one minute and one hour"},
        {none, "twenty-one days", "21 days"},
        {none, "twenty one days", "21 days"},
        {none, "nine tickets", "nine tickets"},
        {none, "ten tickets", "10 tickets"},
        {none, "twelve people", "12 people"},
        {none, "three people", "three people"},
        {none, "at five o'clock", "at 5"},
        {none, "at five o’clock", "at 5"},
        {none, "meet at five.", "meet at 5."},
        {none, "At three.", "At 3."},
        {none, "at seven pm", "at 7 pm"},
        {none, "at nine in the morning", "at 9 in the morning"},
        {none, "at five people", "at five people"},
        {none, "at five", "at 5"},
        // A number word glued to a word, hyphen or dash stays a word.
        {none, "twenty-twenty minutes", "twenty-twenty minutes"},
        {none, "catwenty minutes", "catwenty minutes"},
        {none, "5-ten days", "5-ten days"},
        {none, "x‑twelve people", "x‑twelve people"},
        {none, "x–two to three weeks", "x–two to 3 weeks"},
        {none, "1500 rupees", "1500 rupees"},
        {us, "Rs 1500", "Rs 1500"},
        {uk, "5 lakh rupees", "5 lakh rupees"},
    };
    expectRows(rows);
}

// Mixed scales are summed and regrouped: "two lakh fifty thousand" is 2 × 100,000 + 50 × 1,000 =
// 250,000, written 2,50,000. An amount with one lakh or crore scale keeps the word, as in "₹5
// lakh". "and" joins after a scale word ("one hundred and five" is 105) but not between plain
// numbers, so "between five and ten rupees" converts just the ten. "5 lakh 50,000" has no currency
// word and so becomes bare digits, without sign or commas.
TEST(RegionalTest, IndiaWritesMoneyAmounts) {
    const Row rows[] = {
        {india, "two lakh fifty thousand rupees", "₹2,50,000"},
        {india, "five lakh rupees", "₹5 lakh"},
        {india, "a lakh rupees", "₹1 lakh"},
        {india, "twenty five crores rupees", "₹25 crore"},
        {india, "one lakh twenty thousand rupees", "₹1,20,000"},
        {india, "two crore fifty lakh rupees", "₹2,50,00,000"},
        {india, "pay a hundred rupees", "pay ₹100"},
        {india, "a rupee", "a rupee"},
        {india, "zero rupees", "zero rupees"},
        {india, "twenty thousand happy rupees", "twenty thousand happy rupees"},
        {india, "5 lakh rupees", "₹5 lakh"},
        {india, "2.5 crores rs", "₹2.5 crores"},
        {india, "2 lakh 50 thousand rupees", "₹2,50,000"},
        {india, "5 crore 20 lakh rupees", "₹5,20,00,000"},
        {india, "1 lakh and 500 rupees", "₹1,00,500"},
        {india, "1500 rupees", "₹1,500"},
        {india, "500 rupees", "₹500"},
        {india, "Rs 1500", "₹1,500"},
        {india, "Rs. 1500", "₹1,500"},
        {india, "INR 1500", "₹1,500"},
        {india, "₹1,500,000", "₹15,00,000"},
        {india, "₹2500", "₹2,500"},
        {india, "₹1500.50", "₹1,500.50"},
        {india, "₹999", "₹999"},
        {india, "Rs 1500, thanks", "₹1,500, thanks"},
        {india, "₹1500, ₹2500.", "₹1,500, ₹2,500."},
        {india, "between five and ten rupees", "between five and ₹10"},
        {india, "bread and ten rupees", "bread and ₹10"},
        {india, "one hundred and five rupees", "₹105"},
        {india, "two thousand and fifty rupees", "₹2,050"},
        {india, "5 lakh 50,000", "550000"},
        {india, "5 lakh ₹50,000", "₹5,50,000"},
        {india, "five lac rs 20,000", "₹5,20,000"},
        {india, "mail rahul at gmail dot com", "mail rahul@gmail.com"},
        {india, "ten to fifteen per cent", "10 to 15%"},
    };
    expectRows(rows);
}

// The limit is qint64, about 9.2 × 10^18. The twenty-digit amount gets its rupee sign but no
// grouping, as it can't be held as a number. A crore is 10^7, so 99999999999999 crore is near
// 10^21 and stays as spoken, while the "5 lakh rupees" after it is still rewritten.
TEST(RegionalTest, AmountsTooLargeToHoldStayAsSpoken) {
    const Row rows[] = {
        {india, "99999999999999999999 rupees", "₹99999999999999999999"},
        {india, "99999999999999 crore 5 lakh rupees", "99999999999999 crore ₹5 lakh"},
        {india, "hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred rupees",
         "hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred rupees"},
    };
    expectRows(rows);
}

TEST(RegionalTest, ReadsNumberWords) {
    struct NumberRow {
        QStringList words;
        // Empty means the words as a whole are not a number, which is distinct from a value of
        // zero.
        std::optional<qint64> value;
    };
    // A scale multiplies what was gathered before it: "twenty five hundred" is (20 + 5) × 100 =
    // 2500. One unknown word spoils the entire list, so "five happy" gives nothing instead of 5,
    // and neither an empty list nor a lone "and" counts as zero.
    const NumberRow rows[] = {
        {{"two", "hundred", "fifty"}, 250},
        {{"a", "hundred"}, 100},
        {{"twenty", "five", "hundred"}, 2500},
        {{"five", "hundred", "thousand"}, 500000},
        {{"two", "lakh", "fifty", "thousand"}, 250000},
        {{"1,50,000"}, 150000},
        {{"hundred", "and", "five"}, 105},
        {{"twenty-one"}, 21},
        {{"ten", "million"}, 10000000},
        {{}, std::nullopt},
        {{"and"}, std::nullopt},
        {{"five", "happy"}, std::nullopt},
        {{"5x"}, std::nullopt},
        {{"99999999999999999999"}, std::nullopt},
    };
    for (const NumberRow& row : rows) {
        // The list is joined for the trace because a failure would otherwise show the two values
        // without the words they came from.
        SCOPED_TRACE(row.words.join(u' ').toStdString());
        EXPECT_EQ(Regional::number(row.words), row.value);
    }

    // The last three digits form one group and the rest go in pairs from the right: 1234567 splits
    // into 12, 34 and 567. The values 1000 and 999 sit on either side of the first comma.
    EXPECT_EQ(Regional::indianGrouping(1234567), "12,34,567");
    EXPECT_EQ(Regional::indianGrouping(123456), "1,23,456");
    EXPECT_EQ(Regional::indianGrouping(1000), "1,000");
    EXPECT_EQ(Regional::indianGrouping(999), "999");
    EXPECT_EQ(Regional::indianGrouping(0), "0");
}

} // namespace
} // namespace talvoren
