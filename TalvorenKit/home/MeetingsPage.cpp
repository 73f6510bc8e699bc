#include "home/MeetingsPage.h"

#include "commitments/CommitmentsView.h"
#include "home/DemoMeetings.h"
#include "home/HomeRules.h"
#include "home/MeetingCard.h"
#include "meetings/MeetingStore.h"
#include "ui/Announcer.h"
#include "ui/Layouts.h"
#include "ui/SearchCapsule.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>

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

// `text` case-folded for the search, in UTF-8; plain ASCII, the common case, without the general
// tables.
QByteArray caseFolded(QString text) {
    char16_t* c = reinterpret_cast<char16_t*>(text.data());
    char16_t* const end = c + text.size();
    for (; c != end; ++c) {
        if (*c >= 0x80) return text.toCaseFolded().toUtf8();
        if (*c >= u'A' && *c <= u'Z') *c = char16_t(*c + 32);
    }
    return text.toUtf8();
}

QWidget* standIn(const QString& title, const QString& text, QWidget* parent) {
    auto* view = new QTextBrowser(parent);
    view->setAccessibleName(title);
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

    auto* capsule = new SearchCapsule(tr("Search notes"), SearchCapsule::Size::compact, left);
    capsule->field()->setAccessibleName(tr("Search meetings"));
    m_search = capsule->field();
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
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_listHost = new QWidget;
    m_listHost->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(m_listHost);
    listColumn->setContentsMargins(2, 0, 2, 20);
    listColumn->setSpacing(0);
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    listColumn->addLayout(m_list);
    // A search that finds nothing says so, rather than leaving a blank column.
    m_noMatch = new TalvLabel({}, Talv::muted, ViewStyle::body(), m_listHost);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setWordWrap(true);
    m_noMatch->setContentsMargins(0, 8, 0, 0);
    m_noMatch->hide();
    listColumn->addWidget(m_noMatch);
    m_sample = new QWidget(m_listHost);
    auto* sampleColumn = new QVBoxLayout(m_sample);
    sampleColumn->setContentsMargins(0, 20, 0, 0);
    auto* sample = new LinkButton(tr("Try it with sample meetings"), m_sample);
    sample->setObjectName(QStringLiteral("sampleLink"));
    // Below the link, and shown apart from it: the link goes once any sample landed.
    m_sampleMessage = new TalvLabel(QString(), Talv::ink, ViewStyle::callout(), m_listHost);
    m_sampleMessage->setObjectName(QStringLiteral("sampleMessage"));
    m_sampleMessage->setWordWrap(true);
    m_sampleMessage->setAlignment(Qt::AlignCenter);
    m_sampleMessage->setContentsMargins(8, 12, 8, 0);
    m_sampleMessage->hide();
    connect(sample, &QPushButton::clicked, this, [this] {
        // After the click has returned: seeding reloads the store, which rebuilds this list.
        QTimer::singleShot(0, this, [this] {
            QList<Meeting> unsaved;
            DemoMeetings::seed(m_context.store, {}, m_context.now(), &unsaved);
            m_sampleMessage->setText(DemoMeetings::unsavedMessage(unsaved));
            m_sampleMessage->setVisible(!unsaved.isEmpty());
        });
    });
    sampleColumn->addWidget(sample, 0, Qt::AlignHCenter);
    listColumn->addWidget(m_sample);
    listColumn->addWidget(m_sampleMessage);
    listColumn->addStretch();
    scroll->setWidget(m_listHost);
    m_listHost->setAutoFillBackground(false); // setWidget turned it on
    // Cards added below the view, as the list builds on, repaint nothing that shows.
    m_listHost->setAttribute(Qt::WA_StaticContents);
    column->addWidget(scroll, 1);
    row->addWidget(left);
    m_more.setSingleShot(true);
    // A frame later: the cards below the view wait until what a key changed is on screen.
    m_more.setInterval(16);
    connect(&m_more, &QTimer::timeout, this, &MeetingsPage::buildMoreIfNeeded);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MeetingsPage::buildMoreIfNeeded);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, &m_more, qOverload<>(&QTimer::start));

    m_pane = new TalvCard(4, false, this);
    row->addWidget(m_pane, 1);

    connect(ask, &QPushButton::clicked, this, [this] { m_context.router.setMeeting(HomeRouter::ask); });
    connect(commitments, &QPushButton::clicked, this, [this] {
        m_context.router.setMeeting(HomeRouter::commitments);
        // The list opens beside the button: screen readers hear it by its title and status, which
        // no Tab reaches, as the focus goes there; Tab goes on through the list.
        if (m_paneContent)
            if (QWidget* heading = m_paneContent->findChild<QWidget*>(QStringLiteral("paneHeading")))
                Announcer::announce(heading);
    });
    connect(m_search, &QLineEdit::textChanged, this, &MeetingsPage::searchChanged);
    connect(&m_context.router, &HomeRouter::meetingChanged, this, [this] {
        rebuildList();
        rebuildPane();
    });
    connect(&m_context.store, &MeetingStore::meetingsChanged, this, &MeetingsPage::storeChanged,
            Qt::QueuedConnection);
    if (m_context.recording)
        connect(m_context.recording, &HomeRecording::changed, this, &MeetingsPage::rebuildList);

    takeMeetings(m_context.store.meetings());
    if (!m_meetings.isEmpty()) m_firstId = m_meetings.first().id;
    rebuildList();
    rebuildPane();
}

namespace {
constexpr qsizetype cardsPerBatch = 12;
constexpr qsizetype cardsPerTurn = 2;
constexpr qsizetype searchesKept = 8;
} // namespace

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
    takeMeetings(meetings);
    // Cards of meetings no longer stored go; the rest wait to be shown again.
    QSet<QString> stored;
    stored.reserve(meetings.size());
    for (const Meeting& m : meetings)
        stored.insert(m.id);
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (stored.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->card) {
            m_list->removeWidget(it->card);
            it->card->hide();
            it->card->deleteLater();
        }
        it = m_built.erase(it);
    }
    rebuildList();
    rebuildPane();
}

void MeetingsPage::takeMeetings(const QList<Meeting>& meetings) {
    m_meetings = meetings;
    m_keys.clear();
    m_searches.clear();
    // Folding thousands of notes takes longer than a frame: done before the first key, not in it.
    m_keysToBe = QtConcurrent::run([meetings] {
        QList<SearchText> keys;
        keys.reserve(meetings.size());
        for (const Meeting& m : meetings) {
            SearchText key{caseFolded(m.title), caseFolded(m.notes), false};
            // Notes that folding changes only in A to Z (most: plain text, dashes, quotes, small
            // accented letters) are searched where the store keeps them, not in a copy of their own.
            const std::optional<QByteArray> utf8 = m.notes.utf8();
            if (utf8 && utf8->size() == key.notes.size() && HomeRules::holdsAsciiFolded(*utf8, key.notes)) {
                key.notes = *utf8;
                key.notesAsStored = true;
            }
            keys << key;
        }
        return keys;
    });
}

void MeetingsPage::searchChanged() {
    m_wanted = 0;
    m_scroll->verticalScrollBar()->setValue(0);
    rebuildList();
}

QList<qsizetype> MeetingsPage::filter(const QString& query) {
    if (query.isEmpty()) {
        QList<qsizetype> all(m_meetings.size());
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    // Waits only when a key comes before the keys are ready.
    if (m_keys.size() != m_meetings.size()) m_keys = m_keysToBe.result();
    // A query that extends an earlier one can only keep fewer of that one's meetings.
    const QList<qsizetype>* from = nullptr;
    for (const auto& [earlier, kept] : std::as_const(m_searches)) {
        if (earlier == query) return kept;
        if (!from && query.contains(earlier)) from = &kept;
    }
    // Folded text matches in UTF-8 exactly where it does in UTF-16, at half the memory.
    const QByteArray folded = query.toCaseFolded().toUtf8();
    QList<qsizetype> kept;
    // A byte search scans a long note many times faster than a general substring search.
    const auto consider = [&](qsizetype i) {
        const SearchText& key = m_keys.at(i);
        if (HomeRules::holdsBytes(key.title, folded) ||
            (key.notesAsStored ? HomeRules::holdsAsciiFolded(key.notes, folded)
                               : HomeRules::holdsBytes(key.notes, folded)))
            kept << i;
    };
    if (from)
        for (const qsizetype i : *from)
            consider(i);
    else
        for (qsizetype i = 0; i < m_meetings.size(); ++i)
            consider(i);
    m_searches.prepend({query, kept});
    if (m_searches.size() > searchesKept) m_searches.removeLast();
    return kept;
}

void MeetingsPage::rebuildList() {
    const QList<Meeting>& meetings = m_meetings;
    const auto selection = m_context.router.meeting();
    const auto shown = HomeRules::selected(meetings, selection);
    m_filtered = filter(m_search->text());
    // On screen, a key waits only for the cards that fill the view; the next ones follow a few
    // at a time in later turns of the event loop (buildMoreIfNeeded).
    const bool onScreen = isVisible();
    if (!onScreen) m_wanted = std::max(m_wanted, cardsPerBatch);
    const QMargins margins = m_listHost->layout()->contentsMargins();
    const int width = m_listHost->width() - margins.left() - margins.right();
    const int view = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height();
    const int below = view + m_scroll->viewport()->height();
    int covered = 0;

    QList<QPointer<MeetingCard>> order;
    for (qsizetype i = 0; i < m_filtered.size(); ++i) {
        const Meeting& meeting = meetings.at(m_filtered.at(i));
        // Cards already in place below the view stay: keeping them costs nothing.
        const auto known = m_built.constFind(meeting.id);
        const bool ready = known != m_built.cend() && known->card && known->meeting == meeting;
        const bool inPlace = ready && i < m_cards.size() && m_cards.at(i) == known->card;
        // So do the cards built before for the screenful below the view, which buildMoreIfNeeded
        // keeps: left to later turns, they would change the list's length, and so repaint the
        // scroll bar, for several frames after the key.
        const bool builtBelow = onScreen && ready && covered <= below;
        if (i >= m_wanted && (!onScreen || covered >= view) && !inPlace && !builtBelow) break;
        const bool outlined = HomeRules::isOutlined(meeting, shown, selection);
        Built& built = m_built[meeting.id];
        if (built.card && built.meeting == meeting) {
            built.card->setOutlined(outlined);
        } else {
            if (built.card) {
                m_list->removeWidget(built.card);
                built.card->hide();
                built.card->deleteLater();
            }
            auto* card = new MeetingCard(meeting, outlined, m_listHost);
            // Laid out first at the column's width, the one it gets, not at a new widget's default.
            card->resize(width, card->height());
            const QString id = meeting.id;
            connect(card, &TalvCard::clicked, this, [this, id] { m_context.router.setMeeting(id); });
            built = {card, meeting};
        }
        order << built.card;
        if (onScreen) covered += built.card->heightForWidth(width) + m_list->spacing();
    }
    m_wanted = order.size();
    // Only what changed moves in the layout: the cards after the first difference.
    qsizetype same = 0;
    while (same < order.size() && same < m_cards.size() && order.at(same) == m_cards.at(same))
        ++same;
    QSet<MeetingCard*> staying;
    for (qsizetype i = same; i < order.size(); ++i)
        staying.insert(order.at(i));
    // New cards show before the list changes, below it until it places them: showing a card lays
    // its list out at once, and in a list not yet grown for them every card would be squeezed.
    for (qsizetype i = same; i < order.size(); ++i)
        if (order.at(i)->isHidden()) {
            order.at(i)->move(0, m_listHost->height());
            order.at(i)->show();
        }
    for (qsizetype i = same; i < m_cards.size(); ++i)
        if (MeetingCard* card = m_cards.at(i)) m_list->removeWidget(card);
    for (qsizetype i = same; i < order.size(); ++i)
        m_list->addWidget(order.at(i));
    if (onScreen) makeRoom(m_listHost);
    for (qsizetype i = same; i < m_cards.size(); ++i)
        if (MeetingCard* card = m_cards.at(i); card && !staying.contains(card)) card->hide();
    m_cards = order;
    m_sample->setVisible(meetings.isEmpty());
    const QString query = m_search->text();
    m_noMatch->setVisible(!meetings.isEmpty() && m_filtered.isEmpty() && !query.isEmpty());
    m_noMatch->setText(tr("No meetings match \u201c") + query + tr("\u201d."));
    if (isVisible()) m_more.start();
    orderTabs();
}

void MeetingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_more.start();
}

bool MeetingsPage::paneIsLive() const {
    if (!m_paneKind.startsWith(QLatin1String("meeting:"))) return false;
    const QString id = m_paneKind.mid(int(qstrlen("meeting:")));
    for (const Meeting& meeting : m_meetings)
        if (meeting.id == id) return meeting.status == Meeting::Status::recording;
    return false;
}

namespace {
bool takesTab(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}
} // namespace

QList<QWidget*> MeetingsPage::tabStops() const {
    // The page's stops as the window's chain has them (cards and pane parts built later sit
    // wherever they were added), regrouped: the head, then the list and the pane in the order
    // the user looks at them.
    QWidget* top = window();
    QList<QWidget*> head, pane, list;
    QWidget* w = top;
    do {
        if (isAncestorOf(w) && takesTab(w))
            (m_pane->isAncestorOf(w) ? pane : m_listHost->isAncestorOf(w) ? list : head) << w;
        w = w->nextInFocusChain();
    } while (w && w != top);
    return paneIsLive() ? head + pane + list : head + list + pane;
}

void MeetingsPage::orderTabs() {
    if (!paneIsLive() && !m_tabsReordered) return;
    m_tabsReordered = paneIsLive();
    const QList<QWidget*> stops = tabStops();
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

bool MeetingsPage::focusNextPrevChild(bool next) {
    QWidget* at = QApplication::focusWidget();
    if (!at || !isAncestorOf(at) || !paneIsLive()) return QWidget::focusNextPrevChild(next);
    // Parts built since the chain was ordered sit at its end: go by the order, not the chain.
    const QList<QWidget*> order = tabStops();
    const qsizetype i = order.indexOf(at);
    const qsizetype j = next ? i + 1 : i - 1;
    if (i < 0 || j < 0 || j >= order.size()) return QWidget::focusNextPrevChild(next);
    order.at(j)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (m_listHost->isAncestorOf(order.at(j))) m_scroll->ensureWidgetVisible(order.at(j));
    return true;
}

void MeetingsPage::buildMoreIfNeeded() {
    if (!isVisible() || m_wanted >= m_filtered.size()) return;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Keep about one more screenful built below what shows.
    if (bar->maximum() - bar->value() > m_scroll->viewport()->height()) return;
    // A few cards a turn, so a key pressed meanwhile is not kept waiting.
    m_wanted += cardsPerTurn;
    rebuildList();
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
        // Two lines on a narrow pane rather than a cut one.
        title->setWordWrap(true);
        empty->addWidget(title);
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
    QTimer::singleShot(0, this, &MeetingsPage::orderTabs);
}

} // namespace talvoren
