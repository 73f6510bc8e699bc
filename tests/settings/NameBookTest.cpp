#include "settings/NameBook.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using NameBook::Contact;

NameBook::Sources sources(std::optional<QStringList> attendees, std::optional<QList<Contact>> contacts) {
    NameBook::Sources s;
    s.attendees = [attendees](const QDateTime&, const QDateTime&) { return attendees; };
    s.contacts = [contacts] { return contacts; };
    return s;
}

TEST(NameBookTest, TheNameFilter) {
    for (const char* good : {"ana maria", "Jean-Luc Picard", "Acme", "Émile Zola", "Li"})
        EXPECT_TRUE(NameBook::isName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"A", "Bob@example.com", "Room 4", "R2 Unit", "One Two Three Four Five", "(Ana)",
                            "#team", "Big Conference Room", "Boardroom", "Jane (no reply)", "Ana ٣"})
        EXPECT_FALSE(NameBook::isName(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(NameBook::isName(QString(41, QLatin1Char('a'))));
    EXPECT_TRUE(NameBook::isName(QString(40, QLatin1Char('a'))));
}

TEST(NameBookTest, AttendeesOutweighContactsAndEqualWeightsSortByName) {
    QList<Contact> contacts;
    for (int i = 0; i < 9; ++i)
        contacts << Contact{"Zed", "Zulu", "", ""};
    contacts << Contact{"Bo", "", "", "Acme"} << Contact{"", "", "Al", ""};
    const auto result = NameBook::harvest(
        sources(QStringList{"Greta  Thun", "Greta Thun", "greta thun", "Room 4"}, contacts));
    EXPECT_EQ(result.names, (QStringList{"Greta Thun", "greta thun", "Zed Zulu", "Acme", "Al", "Bo"}));
    EXPECT_EQ(result.fromEvents, 3);
    EXPECT_EQ(result.fromContacts, 12);
    EXPECT_FALSE(result.note);
}

TEST(NameBookTest, NotesSayWhichSourceWasRefused) {
    EXPECT_EQ(NameBook::harvest(sources(std::nullopt, std::nullopt)).note,
              QStringLiteral("Calendar access wasn't allowed and Contacts access wasn't allowed"));
    EXPECT_EQ(NameBook::harvest(sources(QStringList{}, std::nullopt)).note,
              QStringLiteral("Contacts access wasn't allowed"));
    const auto found = NameBook::harvest(sources(QStringList{"Ana Lopez"}, std::nullopt));
    EXPECT_EQ(found.names, QStringList{"Ana Lopez"});
    EXPECT_FALSE(found.note);
    const auto none = NameBook::harvest(sources(QStringList{}, QList<Contact>{}));
    EXPECT_TRUE(none.names.isEmpty());
    EXPECT_FALSE(none.note);
}

TEST(NameBookTest, AtMostSixHundredOfTheHeaviest) {
    QStringList attendees;
    QList<Contact> contacts;
    for (int i = 0; i < 650; ++i) {
        const QString name =
            QStringLiteral("Person ") + QChar(QLatin1Char('A' + i % 26)) + QChar(QLatin1Char('a' + i / 26));
        if (i < 10)
            attendees << name;
        else
            contacts << Contact{name, "", "", ""};
    }
    const auto result = NameBook::harvest(sources(attendees, contacts));
    ASSERT_EQ(result.names.size(), 600);
    for (const QString& a : attendees)
        EXPECT_TRUE(result.names.mid(0, 10).contains(a));
}

} // namespace
} // namespace talvoren
