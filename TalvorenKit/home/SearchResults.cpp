#include "home/SearchResults.h"

#include "home/MeetingCard.h"
#include "ui/AccessibleRoles.h"
#include "ui/ViewStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>

namespace talvoren {

namespace {
constexpr int cardsPerTurn = 1;

// About how high a card is, from its fonts alone: measuring its wrapped text would lay it out
// twice in the turn that shows it.
int lineHeight(const QFont& font) {
    return QFontMetrics(font).lineSpacing();
}
} // namespace

SearchResults::SearchResults(HomeRules::DashboardFinds finds, HomeContext& context, int room, QWidget* parent)
    : QWidget(parent), m_context(context), m_finds(std::move(finds)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    if (m_finds.meetings.isEmpty() && m_finds.dictations.isEmpty()) {
        auto* none = new TalvLabel(tr("Nothing matches \u201C%1\u201D.").arg(m_finds.trimmed), Talv::muted,
                                   ViewStyle::body(), this);
        none->setContentsMargins(0, 8, 0, 0);
        none->setObjectName(QStringLiteral("nothing"));
        m_column->addWidget(none);
        return;
    }
    // A key waits only for the cards that show; the rest follow a frame or so later, in order,
    // so the Tab order stays the order on screen.
    int covered = 0;
    while (!isComplete() && (covered < room || covered == 0))
        covered += buildNext() + m_column->spacing();
    m_more.setSingleShot(true);
    m_more.setInterval(16);
    connect(&m_more, &QTimer::timeout, this, &SearchResults::buildMore);
    if (!isComplete()) m_more.start();
}

void SearchResults::buildMore() {
    if (isHidden()) return; // replaced, and going
    for (int i = 0; i < cardsPerTurn && !isComplete(); ++i)
        buildNext();
    if (!isComplete()) m_more.start();
}

int SearchResults::buildNext() {
    int height = 0;
    if (m_meetings < m_finds.meetings.size()) {
        if (m_meetings == 0) {
            auto* header = new TalvLabel(QStringLiteral("Meetings · %1").arg(m_finds.meetingCount),
                                         Talv::muted, ViewStyle::headline(), this);
            header->setObjectName(QStringLiteral("meetingsHeader"));
            m_column->addWidget(header);
            height += lineHeight(header->font()) + m_column->spacing();
        }
        const Meeting& meeting = m_finds.meetings.at(m_meetings);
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
            QLocale().toString(meeting.date.toLocalTime().date(), QStringLiteral("MMM d, yyyy")), Talv::muted,
            ViewStyle::caption(), card));
        card->body()->addLayout(top);
        auto* excerpt =
            new TalvLabel(m_finds.meetingSnippets.at(m_meetings), Talv::muted, ViewStyle::callout(), card);
        excerpt->setMaxLines(2);
        card->body()->addWidget(excerpt);
        const QString id = meeting.id;
        connect(card, &TalvCard::clicked, this, [this, id] { m_context.router.openMeeting(id); });
        m_column->addWidget(card);
        ++m_meetings;
        return height + 28 + 4 + lineHeight(ViewStyle::headline()) + 2 * lineHeight(ViewStyle::callout());
    }
    if (m_dictations == 0) {
        auto* header = new TalvLabel(QStringLiteral("Dictated · %1").arg(m_finds.dictations.size()),
                                     Talv::muted, ViewStyle::headline(), this);
        header->setContentsMargins(0, 6, 0, 0);
        header->setObjectName(QStringLiteral("dictatedHeader"));
        m_column->addWidget(header);
        height += 6 + lineHeight(header->font()) + m_column->spacing();
    }
    const HistoryItem& item = m_finds.dictations.at(m_dictations);
    auto* card = new TalvCard(14, true, this);
    card->setObjectName(QStringLiteral("dictationResult"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* text =
        new TalvLabel(m_finds.dictationSnippets.at(m_dictations), Talv::ink, ViewStyle::body(), card);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(4);
    QFont appFont = ViewStyle::caption();
    appFont.setWeight(QFont::DemiBold);
    side->addWidget(new TalvLabel(item.appName, Talv::talvInk, appFont, card), 0, Qt::AlignRight);
    side->addWidget(new TalvLabel(shortDateTime(item.date), Talv::muted, ViewStyle::caption(), card), 0,
                    Qt::AlignRight);
    auto* copy = new LinkButton(tr("Copy"), card);
    copy->setFont(ViewStyle::caption());
    copy->setObjectName(QStringLiteral("copy"));
    copy->setAccessibleName(AccessibleRoles::actionOn(tr("Copy"), item.text, font()));
    const QString full = item.text;
    connect(copy, &QPushButton::clicked, this, [full] { QGuiApplication::clipboard()->setText(full); });
    side->addWidget(copy, 0, Qt::AlignRight);
    side->addStretch();
    row->addLayout(side);
    card->body()->addLayout(row);
    m_column->addWidget(card);
    ++m_dictations;
    return height + 28 +
           std::max(2 * lineHeight(ViewStyle::body()), 3 * lineHeight(ViewStyle::caption()) + 8);
}

} // namespace talvoren
