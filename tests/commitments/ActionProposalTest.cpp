/*
 * Checks that a proposal survives the trip to JSON and back unchanged, and that reading refuses
 * unknown kinds and records lacking a required field.
 */
#include "commitments/ActionProposal.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(ActionProposalRecord, KindsAndJson) {
    EXPECT_EQ(ActionProposal::allCases().size(), 4);
    EXPECT_EQ(ActionProposal::label(ActionProposal::Kind::email), "Follow-up email");
    EXPECT_EQ(ActionProposal::label(ActionProposal::Kind::research), "Research brief");
    EXPECT_EQ(ActionProposal::fromRaw("reminder"), ActionProposal::Kind::reminder);
    // Raw kinds are matched with their case, so a capital letter is enough to be refused.
    EXPECT_FALSE(ActionProposal::fromRaw("Reminder"));

    ActionProposal p = ActionProposal::make(ActionProposal::Kind::reminder, "m1|book", "Book the room",
                                            "Book it", "", "", "gpt-x · OpenAI");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(p.id)
                    .hasMatch())
        << p.id.toStdString();
    QJsonObject json = p.toJson();
    EXPECT_FALSE(json.contains("due"));
    EXPECT_EQ(ActionProposal::fromJson(json), p);

    p.due = QDateTime::fromString("2026-03-06T09:30:00Z", Qt::ISODate);
    json = p.toJson();
    EXPECT_EQ(json.value("due").toString(), "2026-03-06T09:30:00Z");
    EXPECT_EQ(ActionProposal::fromJson(json), p);

    // A null due reads like a missing one. It stays in place for the next check, so there the lost
    // sources alone cause the refusal.
    json.insert("due", QJsonValue::Null);
    EXPECT_TRUE(ActionProposal::fromJson(json));
    json.remove("sources");
    EXPECT_FALSE(ActionProposal::fromJson(json));
    // Starts again from a complete record, so the unknown kind is the one thing wrong.
    json = p.toJson();
    json.insert("kind", "fax");
    EXPECT_FALSE(ActionProposal::fromJson(json));
}

} // namespace
} // namespace talvoren
