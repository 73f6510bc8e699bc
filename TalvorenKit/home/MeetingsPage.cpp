#include "home/MeetingsPage.h"

#include "commitments/CommitmentsView.h"
#include "home/DemoMeetings.h"
#include "home/HomeRules.h"
#include "home/MeetingCard.h"
#include "meetings/MeetingStore.h"
#include "shell/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>

namespace talvoren {

namespace {

// Keeps a wrapped label as wide as its parent allows up to `widest`, and as high as its lines.
class FitToWidth final : public QObject {
public:
    FitToWidth(QLabel* label, int widest, QWidget* parent)
        : QObject(parent), m_label(label), m_widest(widest) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            const int width = std::clamp(static_cast<QWidget*>(parent())->width() - 40, 120, m_widest);
            m_label->setFixedSize(width, m_label->heightForWidth(width));
        }
        return false;
    }

private:
    QLabel* m_label;
    int m_widest;
};

} // namespace

namespace {

// The capsule search field of the page.
class SearchCapsule : public QWidget {
public:
    explicit SearchCapsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Talv::surface.on(this, 0.7));
        p.setPen(QPen(Talv::line.on(this), 1));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

QLineEdit* plainField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return field;
}

QWidget* standIn(const QString& title, const QString& text, QWidget* parent) {
    auto* view = new QTextBrowser(parent);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    view->setMarkdown(QStringLiteral("# %1\n\n%2").arg(title, text));
    return view;
}

} // namespace

MeetingsPage::MeetingsPage(HomeContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 48, 28, 24);
    row->setSpacing(18);

    auto* left = new QWidget(this);
    left->setFixedWidth(320);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new TalvLabel(tr("Meetings"), Talv::ink, ViewStyle::serif(40), left));

    auto* capsule = new SearchCapsule(left);
    auto* searchRow = new QHBoxLayout(capsule);
    searchRow->setContentsMargins(12, 8, 12, 8);
    searchRow->setSpacing(8);
    searchRow->addWidget(new HomeIcon(QStringLiteral("magnifyingglass"), 14, Talv::muted, capsule));
    m_search = plainField(tr("Search notes"), capsule);
    searchRow->addWidget(m_search);
    column->addWidget(capsule);

    auto* links = new QHBoxLayout;
    links->setSpacing(8);
    auto* ask = new QuickLink(QStringLiteral("Ask"), QStringLiteral("sparkles"), left);
    auto* commitments = new QuickLink(QStringLiteral("Commitments"), QStringLiteral("checklist"), left);
    ask->setObjectName(QStringLiteral("askLink"));
    commitments->setObjectName(QStringLiteral("commitmentsLink"));
    links->addWidget(ask);
    links->addWidget(commitments);
    links->addStretch();
    column->addLayout(links);

    auto* scroll = new QScrollArea(left);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_listHost = new QWidget;
    m_listHost->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(2, 0, 2, 20);
    m_list->setSpacing(10);
    scroll->setWidget(m_listHost);
    m_listHost->setAutoFillBackground(false); // setWidget turned it on
    column->addWidget(scroll, 1);
    row->addWidget(left);

    m_pane = new TalvCard(4, false, this);
    row->addWidget(m_pane, 1);

    connect(ask, &QPushButton::clicked, this, [this] { m_context.router.setMeeting(HomeRouter::ask); });
    connect(commitments, &QPushButton::clicked, this,
            [this] { m_context.router.setMeeting(HomeRouter::commitments); });
    connect(m_search, &QLineEdit::textChanged, this, &MeetingsPage::rebuildList);
    connect(&m_context.router, &HomeRouter::meetingChanged, this, [this] {
        rebuildList();
        rebuildPane();
    });
    connect(&m_context.store, &MeetingStore::meetingsChanged, this, &MeetingsPage::storeChanged,
            Qt::QueuedConnection);
    if (m_context.recording)
        connect(m_context.recording, &HomeRecording::changed, this, &MeetingsPage::rebuildList);

    const QList<Meeting> meetings = m_context.store.meetings();
    if (!meetings.isEmpty()) m_firstId = meetings.first().id;
    rebuildList();
    rebuildPane();
}

QList<MeetingCard*> MeetingsPage::cards() const {
    QList<MeetingCard*> out;
    for (const auto& card : m_cards)
        if (card) out << card.data();
    return out;
}

void MeetingsPage::storeChanged() {
    const QList<Meeting> meetings = m_context.store.meetings();
    // A new recording at the top of the list is followed; the first value seen is not a change.
    const std::optional<QString> first =
        meetings.isEmpty() ? std::nullopt : std::optional(meetings.first().id);
    if (first != m_firstId) {
        m_firstId = first;
        if (first && meetings.first().status == Meeting::Status::recording)
            m_context.router.setMeeting(*first);
    }
    rebuildList();
    rebuildPane();
}

void MeetingsPage::rebuildList() {
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_cards.clear();
    const QList<Meeting> meetings = m_context.store.meetings();
    const auto selection = m_context.router.meeting();
    const auto shown = HomeRules::selected(meetings, selection);
    for (const Meeting& meeting : HomeRules::filtered(meetings, m_search->text())) {
        auto* card = new MeetingCard(meeting, HomeRules::isOutlined(meeting, shown, selection), m_listHost);
        const QString id = meeting.id;
        connect(card, &TalvCard::clicked, this, [this, id] { m_context.router.setMeeting(id); });
        m_list->addWidget(card);
        m_cards << card;
    }
    if (meetings.isEmpty()) {
        m_list->addSpacing(20);
        auto* sample = new LinkButton(tr("Try it with sample meetings"), m_listHost);
        sample->setObjectName(QStringLiteral("sampleLink"));
        connect(sample, &QPushButton::clicked, this, [this] {
            // After the click has returned: seeding reloads the store, which rebuilds this list.
            QTimer::singleShot(0, this, [this] { DemoMeetings::seed(m_context.store, {}, m_context.now()); });
        });
        m_list->addWidget(sample, 0, Qt::AlignHCenter);
    }
    m_list->addStretch();
}

void MeetingsPage::rebuildPane() {
    const QList<Meeting> meetings = m_context.store.meetings();
    const auto selection = m_context.router.meeting();
    QString kind;
    std::optional<Meeting> shown;
    if (selection == HomeRouter::ask)
        kind = QStringLiteral("ask");
    else if (selection == HomeRouter::commitments)
        kind = QStringLiteral("commitments");
    else if ((shown = HomeRules::selected(meetings, selection)))
        kind = QStringLiteral("meeting:") + shown->id;
    else
        kind = QStringLiteral("empty");
    const HomePanes& panes = m_context.panes;
    // The hosted views keep their own state while the same thing stays shown; only the plain
    // stand-in for a meeting is rebuilt, to show changed notes.
    const bool standInMeeting = shown && !panes.meetingDetail;
    if (kind == m_paneKind && m_paneContent && !standInMeeting) return;
    if (m_paneContent) m_paneContent->deleteLater();
    m_paneKind = kind;
    QWidget* content = nullptr;
    if (kind == QLatin1String("ask")) {
        content = panes.ask ? panes.ask(m_context.router, m_pane)
                            : standIn(QStringLiteral("Ask"), tr("Ask anything about your meetings."), m_pane);
    } else if (kind == QLatin1String("commitments")) {
        if (panes.commitments) {
            content = panes.commitments(m_context.router, m_pane);
        } else if (m_context.preferences) {
            HomeRouter& router = m_context.router;
            content = new CommitmentsView(
                m_context.store, *m_context.preferences, {},
                [&router](const QString& id) { router.setMeeting(id); }, m_pane);
        } else {
            content = standIn(QStringLiteral("Commitments"), tr("Open commitments."), m_pane);
        }
    } else if (shown) {
        content = panes.meetingDetail ? panes.meetingDetail(*shown, m_pane)
                                      : standIn(shown->title, shown->notes, m_pane);
    } else {
        content = new QWidget(m_pane);
        auto* empty = new QVBoxLayout(content);
        empty->setSpacing(12);
        empty->addStretch();
        empty->addWidget(new HomeIcon(QStringLiteral("waveform.and.mic"), 44, Talv::talv, content), 0,
                         Qt::AlignHCenter);
        auto* title =
            new TalvLabel(tr("Your meeting notes live here"), Talv::ink, ViewStyle::serif(26), content);
        title->setAlignment(Qt::AlignCenter);
        empty->addWidget(title, 0, Qt::AlignHCenter);
        auto* text =
            new TalvLabel(tr("Start one during any call: Talvoren listens to your mic and the call, then "
                             "writes the summary, decisions and action items."),
                          Talv::muted, ViewStyle::body(), content);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        // A comfortable measure of 380, narrower in a narrow pane, and every line of it.
        content->installEventFilter(new FitToWidth(text, 380, content));
        empty->addWidget(text, 0, Qt::AlignHCenter);
        empty->addStretch();
    }
    m_paneContent = content;
    m_pane->body()->addWidget(content);
}

} // namespace talvoren
