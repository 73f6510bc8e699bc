#include "home/SearchResults.h"

#include "home/HomeRules.h"
#include "home/MeetingCard.h"
#include "meetings/MeetingStore.h"
#include "settings/HistoryStore.h"
#include "ui/ViewStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>

namespace talvoren {

SearchResults::SearchResults(const QString& query, HomeContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString trimmed = HomeRules::trimmedQuery(query);
    const QList<Meeting> meetings = HomeRules::matchingMeetings(context.store.meetings(), trimmed);
    const QList<HistoryItem> items = HomeRules::matchingDictations(context.history.items(), trimmed);

    if (meetings.isEmpty() && items.isEmpty()) {
        auto* none = new TalvLabel(tr("Nothing matches \u201C%1\u201D.").arg(trimmed), Talv::muted,
                                   ViewStyle::body(), this);
        none->setContentsMargins(0, 8, 0, 0);
        none->setObjectName(QStringLiteral("nothing"));
        column->addWidget(none);
    }
    if (!meetings.isEmpty()) {
        auto* header = new TalvLabel(QStringLiteral("Meetings · %1").arg(meetings.size()), Talv::muted,
                                     ViewStyle::headline(), this);
        header->setObjectName(QStringLiteral("meetingsHeader"));
        column->addWidget(header);
        for (const Meeting& meeting : meetings.mid(0, 12)) {
            auto* card = new TalvCard(14, true, this);
            card->setClickable(true);
            card->setCursor(Qt::PointingHandCursor);
            card->setObjectName(QStringLiteral("meetingResult"));
            card->setAccessibleName(meeting.title);
            card->body()->setSpacing(4);
            auto* top = new QHBoxLayout;
            top->addWidget(new TalvLabel(meeting.title, Talv::ink, ViewStyle::headline(), card));
            top->addStretch();
            top->addWidget(new TalvLabel(
                QLocale().toString(meeting.date.toLocalTime().date(), QStringLiteral("MMM d, yyyy")),
                Talv::muted, ViewStyle::caption(), card));
            card->body()->addLayout(top);
            const bool inNotes = meeting.title.contains(trimmed, Qt::CaseInsensitive) ||
                                 meeting.notes.text().contains(trimmed, Qt::CaseInsensitive);
            auto* excerpt =
                new TalvLabel(HomeRules::snippet(inNotes ? meeting.notes : meeting.transcript, trimmed),
                              Talv::muted, ViewStyle::callout(), card);
            excerpt->setMaxLines(2);
            card->body()->addWidget(excerpt);
            const QString id = meeting.id;
            connect(card, &TalvCard::clicked, this, [this, id] { m_context.router.openMeeting(id); });
            column->addWidget(card);
            ++m_meetings;
        }
    }
    if (!items.isEmpty()) {
        auto* header = new TalvLabel(QStringLiteral("Dictated · %1").arg(items.size()), Talv::muted,
                                     ViewStyle::headline(), this);
        header->setContentsMargins(0, 6, 0, 0);
        header->setObjectName(QStringLiteral("dictatedHeader"));
        column->addWidget(header);
        for (const HistoryItem& item : items) {
            auto* card = new TalvCard(14, true, this);
            card->setObjectName(QStringLiteral("dictationResult"));
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            auto* text =
                new TalvLabel(HomeRules::snippet(item.text, trimmed), Talv::ink, ViewStyle::body(), card);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(text, 1, Qt::AlignTop);
            auto* side = new QVBoxLayout;
            side->setSpacing(4);
            QFont appFont = ViewStyle::caption();
            appFont.setWeight(QFont::DemiBold);
            side->addWidget(new TalvLabel(item.appName, Talv::talvInk, appFont, card), 0, Qt::AlignRight);
            side->addWidget(new TalvLabel(shortDateTime(item.date), Talv::muted, ViewStyle::caption(), card),
                            0, Qt::AlignRight);
            auto* copy = new LinkButton(tr("Copy"), card);
            copy->setFont(ViewStyle::caption());
            copy->setObjectName(QStringLiteral("copy"));
            const QString full = item.text;
            connect(copy, &QPushButton::clicked, this,
                    [full] { QGuiApplication::clipboard()->setText(full); });
            side->addWidget(copy, 0, Qt::AlignRight);
            side->addStretch();
            row->addLayout(side);
            card->body()->addLayout(row);
            column->addWidget(card);
            ++m_dictations;
        }
    }
}

} // namespace talvoren
