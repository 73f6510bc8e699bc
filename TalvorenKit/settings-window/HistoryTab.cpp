#include "settings-window/HistoryTab.h"

#include "settings-window/SettingsForm.h"
#include "settings-window/StatsRow.h"
#include "ui/DeletionQuestion.h"
#include "ui/Layouts.h"
#include "ui/SearchCapsule.h"
#include "ui/ViewStyle.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace talvoren {

namespace {

bool askToClear(QWidget* parent) {
    DeletionQuestion box(QStringLiteral("Delete all history?"), {}, QStringLiteral("Delete All"), parent);
    box.exec();
    return box.confirmed();
}

constexpr qsizetype rowsPerBatch = 16;
constexpr int frameMs = 16;
constexpr qsizetype rowsPerTurn = 2;
// What a first key is most often: a letter or a digit; a later one may be a space too.
constexpr QLatin1String firstKeys("etaoinsrhldcumfpgwybvkxjqz0123456789");
constexpr QLatin1String laterKeys("etaoinsrhldcumfpgwybvkxjqz 0123456789");
// How long one turn of the build ahead may look through the items for rows to build: a key
// pressed meanwhile waits for no more than that, or one row.
constexpr qint64 aheadTurnNs = 2'000'000;

} // namespace

// One row on its alternating background, as an inset list draws them.
class HistoryStripe : public QWidget {
public:
    HistoryStripe(const HistoryItem& item, const HistoryServices& services, QWidget* parent)
        : QWidget(parent), m_item(item), m_row(new HistoryRow(item, services, this)) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(m_row);
        setAutoFillBackground(true);
        setOdd(false);
    }
    const HistoryItem& item() const { return m_item; }
    HistoryRow* row() const { return m_row; }
    void setOdd(bool odd) {
        if (m_odd == odd && m_painted) return;
        m_odd = odd;
        m_painted = true;
        QPalette p = palette();
        const QColor base = p.color(QPalette::Base);
        p.setColor(QPalette::Window, odd ? ViewStyle::withAlpha(ViewStyle::primary(this), 0.04) : base);
        setPalette(p);
    }

private:
    HistoryItem m_item;
    HistoryRow* m_row;
    bool m_odd = false;
    bool m_painted = false;
};

namespace {} // namespace

HistoryTab::HistoryTab(HistoryServices services, Confirm confirm, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_confirm(confirm ? std::move(confirm) : askToClear) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    m_stats = new StatsRow(m_services.store.items(), this);
    column->addWidget(m_stats);

    auto* bar = new QHBoxLayout;
    // The same capsule as the home window's lists, so its edge shows in light and dark alike.
    auto* capsule = new SearchCapsule(QStringLiteral("Search"), SearchCapsule::Size::compact, this);
    capsule->setObjectName(QStringLiteral("historySearch"));
    m_search = capsule->field();
    m_search->setAccessibleName(QStringLiteral("Search history"));
    m_search->setClearButtonEnabled(false);
    bar->addWidget(capsule, 1);
    m_clear = new QPushButton(QStringLiteral("Clear All"), this);
    bar->addWidget(m_clear);
    column->addLayout(bar);
    m_error = SettingsKit::errorCaption();
    column->addWidget(m_error);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Rows wrap to the list's width; none may push the others' buttons out of sight.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    holderColumn->addLayout(m_list);
    m_empty = SettingsKit::note(QString());
    m_empty->setAlignment(Qt::AlignCenter);
    holderColumn->addStretch(1);
    holderColumn->addWidget(m_empty);
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    // After setWidget, which turns it on: below its rows the list shows the card it stands on.
    holder->setAutoFillBackground(false);
    // Rows added below the view, as the list builds on, repaint nothing that shows.
    holder->setAttribute(Qt::WA_StaticContents);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_wanted = 0;
        m_scroll->verticalScrollBar()->setValue(0);
        refreshList();
        // The rows the next key may show, built while the user looks at what this one showed:
        // from a frame later, once that is on screen.
        startBuildingAhead(frameMs);
    });
    m_more.setSingleShot(true);
    // A frame later: the rows below the view wait until what a key changed is on screen.
    m_more.setInterval(frameMs);
    connect(&m_more, &QTimer::timeout, this, &HistoryTab::buildMoreIfNeeded);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryTab::buildMoreIfNeeded);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, &m_more, qOverload<>(&QTimer::start));
    m_ahead.setSingleShot(true);
    connect(&m_ahead, &QTimer::timeout, this, &HistoryTab::buildAhead);
    m_search->installEventFilter(this);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_confirm(this)) clearAll();
    });
    connect(&m_services.store, &HistoryStore::itemsChanged, this, &HistoryTab::storeChanged);
    storeChanged();
}

namespace {
bool matches(const HistoryItem& item, const QString& query) {
    return item.text.contains(query, Qt::CaseInsensitive) ||
           item.appName.contains(query, Qt::CaseInsensitive);
}
constexpr qsizetype searchesKept = 8;
} // namespace

QList<HistoryItem> HistoryTab::filtered(const QList<HistoryItem>& items, const QString& query) {
    if (query.isEmpty()) return items;
    QList<HistoryItem> kept;
    for (const HistoryItem& item : items)
        if (matches(item, query)) kept << item;
    return kept;
}

QList<HistoryItem> HistoryTab::matching(const QList<HistoryItem>& all, const QString& query) {
    if (query.isEmpty()) return all;
    // A query that extends an earlier one can only keep fewer of that one's items; typing back
    // finds the earlier search as it was.
    const QList<qsizetype>* from = nullptr;
    QList<qsizetype> kept;
    bool known = false;
    for (const auto& [earlier, found] : std::as_const(m_searches)) {
        if (earlier == query) {
            kept = found;
            known = true;
            break;
        }
        if (!from && query.contains(earlier)) from = &found;
    }
    if (!known) {
        if (from) {
            for (const qsizetype i : *from)
                if (matches(all.at(i), query)) kept << i;
        } else {
            for (qsizetype i = 0; i < all.size(); ++i)
                if (matches(all.at(i), query)) kept << i;
        }
        m_searches.prepend({query, kept});
        if (m_searches.size() > searchesKept) m_searches.removeLast();
    }
    QList<HistoryItem> items;
    items.reserve(kept.size());
    for (const qsizetype i : std::as_const(kept))
        items << all.at(i);
    return items;
}

void HistoryTab::storeChanged() {
    const QList<HistoryItem> all = m_services.store.items();
    m_searches.clear();
    m_stats->setItems(all);
    m_clear->setEnabled(!all.isEmpty());
    // Rows of items that are gone go; the rest wait to be shown again.
    QSet<QUuid> stored;
    stored.reserve(all.size());
    for (const HistoryItem& item : all)
        stored.insert(item.id);
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (stored.contains(it.key())) {
            ++it;
            continue;
        }
        m_list->removeWidget(*it);
        m_shown.removeOne(*it);
        (*it)->hide();
        (*it)->deleteLater();
        it = m_built.erase(it);
    }
    refreshList();
    // What the build ahead looked through has changed.
    startBuildingAhead();
}

void HistoryTab::refreshList() {
    const QList<HistoryItem> all = m_services.store.items();
    m_filtered = matching(all, m_search->text());
    // On screen, a key waits only for the rows that fill the view; the next ones follow a few at
    // a time in later turns of the event loop (buildMoreIfNeeded).
    const bool onScreen = isVisible();
    if (!onScreen) m_wanted = std::max(m_wanted, rowsPerBatch);
    const int width = m_scroll->viewport()->width();
    const int view = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height();
    const int below = view + m_scroll->viewport()->height();
    int covered = 0;
    QList<HistoryStripe*> order;
    for (qsizetype i = 0; i < m_filtered.size(); ++i) {
        const HistoryItem& item = m_filtered.at(i);
        // Rows already in place below the view stay: keeping them costs nothing.
        const HistoryStripe* known = m_built.value(item.id);
        const bool ready = known && known->item() == item;
        const bool inPlace = ready && i < m_shown.size() && m_shown.at(i) == known;
        // So do the rows built before for the screenful below the view, which buildMoreIfNeeded
        // keeps, those built ahead for this key too, all with the key: left to later turns, they
        // would change the list's length, and so repaint the scroll bar, in frames after the key's.
        const bool builtBelow = onScreen && ready && covered <= below;
        if (i >= m_wanted && (!onScreen || covered >= view) && !inPlace && !builtBelow) break;
        HistoryStripe*& stripe = m_built[item.id];
        if (stripe && !(stripe->item() == item)) {
            m_list->removeWidget(stripe);
            m_shown.removeOne(stripe);
            stripe->hide();
            stripe->deleteLater();
            stripe = nullptr;
        }
        if (!stripe) stripe = makeStripe(item, width);
        stripe->setOdd(i % 2 == 1);
        order << stripe;
        if (onScreen)
            covered +=
                stripe->hasHeightForWidth() ? stripe->heightForWidth(width) : stripe->sizeHint().height();
    }
    m_wanted = order.size();
    // Only the rows after the first difference move in the layout.
    qsizetype same = 0;
    while (same < order.size() && same < m_shown.size() && order.at(same) == m_shown.at(same))
        ++same;
    const QSet<HistoryStripe*> staying(order.cbegin() + same, order.cend());
    QWidget* holder = m_scroll->widget();
    // New rows show before the list changes, below it until it places them: showing a row lays its
    // list out at once, and in a list not yet grown for them every row would be squeezed.
    for (qsizetype i = same; i < order.size(); ++i)
        if (order.at(i)->isHidden()) {
            order.at(i)->move(0, holder->height());
            order.at(i)->show();
        }
    for (qsizetype i = same; i < m_shown.size(); ++i)
        m_list->removeWidget(m_shown.at(i));
    for (qsizetype i = same; i < order.size(); ++i)
        m_list->addWidget(order.at(i));
    if (onScreen) makeRoom(holder);
    for (qsizetype i = same; i < m_shown.size(); ++i)
        if (!staying.contains(m_shown.at(i))) m_shown.at(i)->hide();
    m_shown = order;
    // An empty list because the file could not be read says so, not that nothing was dictated.
    const QString unread = m_services.store.unreadableNotice();
    m_empty->setText(
        m_filtered.isEmpty()
            ? (all.isEmpty()
                   ? (unread.isEmpty() ? QStringLiteral("Your dictations will appear here.") : unread)
                   : QStringLiteral("No matches."))
            : QString());
    m_empty->setVisible(m_filtered.isEmpty());
    if (isVisible()) m_more.start();
}

void HistoryTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_more.start();
}

void HistoryTab::buildMoreIfNeeded() {
    if (!isVisible() || m_wanted >= m_filtered.size()) return;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Keep about one more screenful built below what shows.
    if (bar->maximum() - bar->value() > m_scroll->viewport()->height()) return;
    // A few rows a turn, so a key pressed meanwhile is not kept waiting, and every row built ahead.
    m_wanted += rowsPerTurn;
    refreshList();
}

HistoryStripe* HistoryTab::makeStripe(const HistoryItem& item, int width) {
    auto* stripe = new HistoryStripe(item, m_services, m_scroll->widget());
    // Laid out first at the list's width, the one it gets, not at a new widget's default.
    stripe->resize(width, stripe->height());
    return stripe;
}

bool HistoryTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::FocusIn) startBuildingAhead();
    return QWidget::eventFilter(watched, event);
}

void HistoryTab::startBuildingAhead(int afterMs) {
    m_aheadKey = 0;
    m_aheadItem = 0;
    m_aheadFound = 0;
    m_ahead.start(afterMs);
}

void HistoryTab::buildAhead() {
    if (!isVisible() || !m_search->hasFocus() || m_shown.isEmpty()) return;
    // As many rows as fill the view and the screenful below it, which the list keeps built, at the
    // lowest row's height, for each next key in turn: the key then builds no row of its own. What
    // the search typed on finds is among what it finds now.
    int lowest = m_scroll->viewport()->height();
    for (const HistoryStripe* stripe : std::as_const(m_shown))
        lowest = std::max(1, std::min(lowest, stripe->height()));
    const qsizetype fill = 2 * (m_scroll->viewport()->height() / lowest + 1);
    const int width = m_scroll->viewport()->width();
    const QString query = m_search->text();
    const QLatin1String keys = query.isEmpty() ? firstKeys : laterKeys;
    QElapsedTimer turn;
    turn.start();
    for (; m_aheadKey < keys.size(); ++m_aheadKey, m_aheadItem = 0, m_aheadFound = 0) {
        const QString next = query + QChar(keys.at(m_aheadKey));
        for (; m_aheadItem < m_filtered.size() && m_aheadFound < fill; ++m_aheadItem) {
            if (turn.nsecsElapsed() > aheadTurnNs) {
                m_ahead.start(0);
                return;
            }
            const HistoryItem& item = m_filtered.at(m_aheadItem);
            if (!matches(item, next)) continue;
            ++m_aheadFound;
            HistoryStripe*& stripe = m_built[item.id];
            if (stripe) continue;
            stripe = makeStripe(item, width);
            // Polished and laid out now, so the key that shows it only places it.
            stripe->ensurePolished();
            if (stripe->hasHeightForWidth()) stripe->resize(width, stripe->heightForWidth(width));
            stripe->layout()->activate();
            // Painted once aside: its text laid out and its icons drawn at their size are kept.
            QPixmap aside(stripe->size());
            stripe->render(&aside);
            // One row a turn: a key pressed meanwhile waits for no more than that.
            ++m_aheadItem;
            m_ahead.start(0);
            return;
        }
    }
}

QList<HistoryRow*> HistoryTab::rows() const {
    QList<HistoryRow*> found;
    for (HistoryStripe* stripe : m_shown)
        found << stripe->row();
    return found;
}

QString HistoryTab::emptyText() const {
    return m_empty->isHidden() ? QString() : m_empty->text();
}

QString HistoryTab::error() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

bool HistoryTab::clearAll() {
    QString why;
    if (!m_services.store.remove(std::nullopt, &why)) {
        SettingsForm::showError(m_error, QStringLiteral("Couldn't delete the history. %1").arg(why));
        return false;
    }
    SettingsForm::showError(m_error, QString());
    return true;
}

} // namespace talvoren
