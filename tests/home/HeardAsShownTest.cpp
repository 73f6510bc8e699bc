// What a screen reader hears of a card or of Your Week against what they show: every word a
// sighted user reads there is heard, none is left to a part no Tab reaches.
#include "home/MeetingCard.h"
#include "home/StatsView.h"
#include "support/PaintedTexts.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::TextPage;

QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\w']+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured().toLower();
    return words;
}

// The words of `shown` that `heard` leaves out.
QStringList unheard(const QStringList& shown, const QString& heard) {
    const QStringList heardWords = wordsOf(heard);
    const QSet<QString> said(heardWords.cbegin(), heardWords.cend());
    QStringList missing;
    for (const QString& text : shown)
        for (const QString& w : wordsOf(text))
            if (!said.contains(w)) missing << w;
    return missing;
}

// A card of each state a meeting can be in: its chip, date, title and preview are heard with it,
// and who spoke, whose initials it paints.
TEST(HeardAsShown, AMeetingCardSaysEverythingItShows) {
    const QDateTime date(QDate(2026, 12, 15), QTime(16, 0));
    const struct Row {
        const char* name;
        Meeting::Status status;
        double duration;
        const char* transcript;
    } rows[] = {
        {"recording", Meeting::Status::recording, 0, ""},
        {"writing notes", Meeting::Status::processing, 960, "[00:01] You: the launch slips a week"},
        {"failed", Meeting::Status::failed, 960, "[00:01] You: pricing first\n[00:09] Ishani: agreed"},
        {"ready, 16 min", Meeting::Status::ready, 960, "[00:01] You: pricing first\n[00:09] Ishani: agreed"},
        {"ready, no length", Meeting::Status::ready, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Meeting meeting;
        meeting.id = QStringLiteral("2026-12-15-1600");
        meeting.title = QStringLiteral("Pricing sync: Pro plan");
        meeting.date = date;
        meeting.status = row.status;
        meeting.duration = row.duration;
        meeting.transcript = MeetingText(QString::fromUtf8(row.transcript));
        meeting.notes = MeetingText(QStringLiteral("## Summary\nWe agreed the Pro plan goes up in March."));
        for (const std::optional<bool> chosen : {std::optional<bool>(), std::optional<bool>(false)}) {
            MeetingCard card(meeting, chosen);
            card.resize(300, 180);
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&card);
            ASSERT_TRUE(read);
            const QString heard =
                read->text(QAccessible::Name) + QLatin1Char(' ') + read->text(QAccessible::Description);
            QStringList shown{card.badgeText()};
            for (const QLabel* label : card.findChildren<QLabel*>())
                if (label->isVisibleTo(&card)) shown << label->text();
            EXPECT_TRUE(unheard(shown, heard).isEmpty())
                << "unheard: " << unheard(shown, heard).join(", ").toStdString() << "\nheard: \""
                << heard.toStdString() << "\"";
            for (const QString& speaker : meeting.speakers())
                EXPECT_TRUE(heard.contains(speaker))
                    << speaker.toStdString() << " in " << heard.toStdString();
        }
    }
}

// Your Week is one panel: a screen reader says its name and the lines it paints, each line of
// three words or more (Orca leaves shorter ones unsaid, and one that repeats the panel's name).
// Every figure and caption is among them; the chart's scale and weekday letters are told by its
// days, each with its words.
TEST(HeardAsShown, YourWeekSaysEveryFigureItPaints) {
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 30));
    StatsSummary quiet;
    for (int d = 0; d < 14; ++d)
        quiet.days << StatsSummary::Day{now.date().addDays(d - 13).startOfDay(), 0};
    const struct Row {
        const char* name;
        StatsSummary summary;
    } rows[] = {{"a busy week with a streak", StatsSummary::demo(now)}, {"a week of nothing", quiet}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StatsView view(row.summary);
        TextPage page(view.size());
        view.render(&page);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&view);
        ASSERT_TRUE(read);
        const QString panel = read->text(QAccessible::Name);
        QStringList lines{panel};
        for (int i = 0; i < read->childCount(); ++i) {
            const QString line = read->child(i)->text(QAccessible::Name);
            if (line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 3 && line != panel) lines << line;
        }
        const QString heard = lines.join(QLatin1Char(' '));
        // The chart lies between its heading and the two columns below it.
        qreal chartTop = 0, chartBottom = 0;
        for (const TextPage::Text& text : page.texts()) {
            if (text.text == QLatin1String("Last 14 days")) chartTop = text.at.y();
            if (text.text == QLatin1String("Where you talk most")) chartBottom = text.at.y();
        }
        ASSERT_LT(chartTop, chartBottom);
        QStringList shown;
        for (const TextPage::Text& text : page.texts())
            if (text.at.y() <= chartTop || text.at.y() >= chartBottom) shown << text.text;
        EXPECT_TRUE(unheard(shown, heard).isEmpty())
            << "unheard: " << unheard(shown, heard).join(", ").toStdString() << "\nheard: \""
            << heard.toStdString() << "\"";
        EXPECT_TRUE(heard.contains(QStringLiteral("%1 dictations").arg(row.summary.weekDictations)))
            << heard.toStdString();
    }
}

} // namespace
} // namespace talvoren
