/*
 * Pins down the language lists and the short menu made from them. The spoken table works with
 * codes and the written one with English names, and LanguageID::writtenCodes() links the two.
 * Quick picks the names offered for a user's spoken languages, and next steps through such a
 * choice. The empty string stands for detecting the language in the spoken table and for writing
 * as spoken in the written names.
 */
#include "settings/Languages.h"

#include "speech/LanguageID.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

const QString hinglish = QStringLiteral("Hinglish (Hindi in Latin letters)");

QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// The sizes are exact, so adding or removing a language means updating them here. Code that
// expects two-letter codes has to allow for yue and haw.
TEST(LanguagesTest, SpokenTable) {
    const auto& spoken = Languages::spoken();
    ASSERT_EQ(spoken.size(), 103);
    EXPECT_EQ(spoken.first().code, QString());
    EXPECT_EQ(spoken.first().name, QStringLiteral("Detect automatically"));
    QStringList threeLetters;
    for (const SpokenLanguage& language : spoken)
        if (language.code.size() == 3) threeLetters << language.code;
    EXPECT_EQ(threeLetters, list({"yue", "haw"}));
}

// Compares the two tables in both directions: first the written names that lack a code, then any
// coded name missing from the written list.
TEST(LanguagesTest, WrittenNamesAndTheirCodes) {
    const QStringList& written = Languages::written();
    ASSERT_EQ(written.size(), 45);
    EXPECT_EQ(written.first(), QString());
    EXPECT_EQ(written[3], hinglish);
    EXPECT_EQ(written.last(), QStringLiteral("Vietnamese"));
    // Every written name but four has a code, and every coded name is written.
    QStringList uncoded;
    for (const QString& name : written)
        if (!LanguageID::writtenCodes().contains(name)) uncoded << name;
    EXPECT_EQ(uncoded,
              (QStringList{QString(), hinglish, QStringLiteral("Swahili"), QStringLiteral("Tagalog")}));
    for (auto it = LanguageID::writtenCodes().cbegin(); it != LanguageID::writtenCodes().cend(); ++it)
        EXPECT_TRUE(written.contains(it.key())) << it.key().toStdString();
}

struct QuickRow {
    QStringList spoken;
    const char* current;
    QStringList expected;
};

// The result starts with the empty entry and English and keeps a fixed order, whatever order the
// spoken codes come in: hi, fr and fr, hi give the same list. Hindi brings Hinglish along. A
// current choice that is not yet included goes last, and one already present is not added twice.
// Codes without a written name are skipped, while a repeated code repeats its name.
TEST(LanguagesTest, Quick) {
    const QuickRow rows[] = {
        {list({"en"}), "", list({"", "English"})},
        {list({"hi", "fr"}), "",
         list({"", "English", "Hindi", "Hinglish (Hindi in Latin letters)", "French"})},
        {list({"fr", "hi"}), "",
         list({"", "English", "Hindi", "Hinglish (Hindi in Latin letters)", "French"})},
        {list({"en"}), "German", list({"", "English", "German"})},
        {list({"en", "de"}), "German", list({"", "English", "German"})},
        {list({"zh"}), "", list({"", "English", "Chinese (Simplified)"})},
        {list({"sw", "yue"}), "", list({"", "English"})}, // no written name
        {list({"fr", "fr"}), "", list({"", "English", "French", "French"})},
        {list({"no", "nn"}), "", list({"", "English", "Norwegian"})},
        {list({""}), "", list({"", "English"})},
        {list({"ta", "en", "hi"}), "",
         list({"", "English", "Hindi", "Hinglish (Hindi in Latin letters)", "Tamil"})},
        {{}, "Hinglish (Hindi in Latin letters)", list({"", "English", "Hinglish (Hindi in Latin letters)"})},
        {list({"hi"}), "Hindi", list({"", "English", "Hindi", "Hinglish (Hindi in Latin letters)"})},
    };
    for (const QuickRow& row : rows)
        EXPECT_EQ(Languages::quick(row.spoken, QString::fromUtf8(row.current)), row.expected)
            << row.spoken.join(u',').toStdString() << " / " << row.current;
}

// The expected steps follow the lists that Quick pins above. With en spoken the cycle is empty,
// English, empty again; with hi and fr, English is followed by Hindi.
TEST(LanguagesTest, NextWrapsToWritingAsSpoken) {
    const std::tuple<const char*, QStringList, const char*> rows[] = {
        {"English", list({"en"}), ""},
        {"", list({"en"}), "English"},
        {"German", list({"en"}), ""}, // appended last, then back to the start
        {"Hindi", list({"hi"}), "Hinglish (Hindi in Latin letters)"},
        {"Hinglish (Hindi in Latin letters)", list({"hi"}), ""},
        {"English", list({"hi", "fr"}), "Hindi"},
        {"French", list({"fr", "fr"}), "French"}, // the first French is followed by the second
    };
    for (const auto& [after, spoken, expected] : rows)
        EXPECT_EQ(Languages::next(QString::fromUtf8(after), spoken), QString::fromUtf8(expected)) << after;
}

} // namespace
} // namespace talvoren
