/*
 * Checks how names are harvested from calendar attendees and contacts: filtered, merged, weighted,
 * sorted and cut to a limit. Sources carries two functions, so most tests plug in fixed lists, and
 * nullopt from either function means that access was refused. The last test runs the same harvest
 * over the desktop's real sources, filled through Evolution Data Server.
 */
#include "settings/NameBook.h"

#include "platform/CalendarStore.h"
#include "support/EdsSource.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using NameBook::Contact;

// Gives sources with fixed answers. The lambdas hold copies, so they stay valid after the
// arguments are gone, and the time span asked of the calendar is ignored.
NameBook::Sources sources(std::optional<QStringList> attendees, std::optional<QList<Contact>> contacts) {
    NameBook::Sources s;
    s.attendees = [attendees](const QDateTime&, const QDateTime&) { return attendees; };
    s.contacts = [contacts] { return contacts; };
    return s;
}

// Accepted names have one to four words here, with letters, hyphens and accents. Five words, a
// lone letter, symbols, room words and digits are refused, and the last bad entry shows that a
// digit outside ASCII counts as well.
TEST(NameBookTest, TheNameFilter) {
    for (const char* good : {"ana maria", "Jean-Luc Picard", "Acme", "Émile Zola", "Li"})
        EXPECT_TRUE(NameBook::isName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"A", "Bob@example.com", "Room 4", "R2 Unit", "One Two Three Four Five", "(Ana)",
                            "#team", "Big Conference Room", "Boardroom", "Jane (no reply)", "Ana ٣"})
        EXPECT_FALSE(NameBook::isName(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(NameBook::isName(QString(41, QLatin1Char('a'))));
    EXPECT_TRUE(NameBook::isName(QString(40, QLatin1Char('a'))));
}

// One appearance as an attendee beats nine as a contact, so "greta thun" stands before "Zed Zulu".
// Runs of spaces collapse, which merges the first two attendees, but letter case keeps names
// apart.
TEST(NameBookTest, AttendeesOutweighContactsAndEqualWeightsSortByName) {
    QList<Contact> contacts;
    for (int i = 0; i < 9; ++i)
        contacts << Contact{"Zed", "Zulu", "", ""};
    contacts << Contact{"Bo", "", "", "Acme"} << Contact{"", "", "Al", ""};
    const auto result = NameBook::harvest(
        sources(QStringList{"Greta  Thun", "Greta Thun", "greta thun", "Room 4"}, contacts));
    EXPECT_EQ(result.names, (QStringList{"Greta Thun", "greta thun", "Zed Zulu", "Acme", "Al", "Bo"}));
    // The counts are of accepted appearances, not of distinct names: "Room 4" is dropped and three
    // attendees remain, while contacts give nine times "Zed Zulu" plus Bo, Acme and Al, which
    // makes 12.
    EXPECT_EQ(result.fromEvents, 3);
    EXPECT_EQ(result.fromContacts, 12);
    EXPECT_FALSE(result.note);
}

TEST(NameBookTest, NotesSayWhichSourceWasRefused) {
    EXPECT_EQ(NameBook::harvest(sources(std::nullopt, std::nullopt)).note,
              QStringLiteral("Calendar access wasn't allowed and Contacts access wasn't allowed"));
    EXPECT_EQ(NameBook::harvest(sources(QStringList{}, std::nullopt)).note,
              QStringLiteral("Contacts access wasn't allowed"));
    // A single name found is enough to leave the note out, even with Contacts refused. The note
    // accounts for an empty result that a refusal may have caused, so two allowed but empty
    // sources give none either.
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
        // Letters make the names distinct, since digits would fail the name filter: i = 27 gives
        // "Person Bb". The first ten are attendees and must fill the first ten places, while 50 of
        // the 640 contacts fall off the end.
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

// The desktop's calendar and address book: the private Evolution Data Server.
TEST(NameBookSources, CalendarAttendeesAndContactsFromEvolutionDataServer) {
    auto calendar = testing::EdsSource::create(testing::EdsSource::Kind::calendar, QStringLiteral("Team"));
    auto book = testing::EdsSource::create(testing::EdsSource::Kind::addressBook, QStringLiteral("People"));
    ASSERT_TRUE(calendar && book);
    // A month ago: inside the harvest's window, and far from the meeting tests' "now".
    const QString start = QDateTime::currentDateTimeUtc().addDays(-30).toString("yyyyMMdd'T'HHmmss'Z'");
    const QString end = QDateTime::currentDateTimeUtc().addDays(-30).addSecs(1800).toString("yyyyMMdd'T'HHmmss'Z'");
    ASSERT_TRUE(calendar->addComponent(
        QStringLiteral("BEGIN:VEVENT\r\nUID:%1-names\r\nSUMMARY:Planning\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                       "ATTENDEE;CN=Priya Natarajan:mailto:priya@example.com\r\n"
                       "ATTENDEE;CN=Conference Room 2:mailto:room2@example.com\r\nEND:VEVENT\r\n")
            .arg(calendar->uid(), start, end)));
    ASSERT_TRUE(book->addContact(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Okafor;Tomasz;;;\r\n"
                                                "FN:Tomasz Okafor\r\nNICKNAME:Tom\r\nORG:Acme Works\r\nEND:VCARD\r\n")));

    const NameBook::Result result = NameBook::harvest(NameBook::Sources::system());
    EXPECT_TRUE(result.names.contains("Priya Natarajan"));
    EXPECT_FALSE(result.names.contains("Conference Room 2"));
    EXPECT_TRUE(result.names.contains("Tomasz Okafor"));
    EXPECT_TRUE(result.names.contains("Tom"));
    EXPECT_TRUE(result.names.contains("Acme Works"));
    // Lower bounds leave room for other entries on the server. The one card alone yields three
    // names: the full name, the nickname and the organisation.
    EXPECT_GE(result.fromEvents, 1);
    EXPECT_GE(result.fromContacts, 3);
    EXPECT_FALSE(result.note);
}

} // namespace
} // namespace talvoren
