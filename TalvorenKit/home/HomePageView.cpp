/*
 * Builds the dashboard once, then switches the area below its search field between painted result
 * rows and an overview made from the stores. Edits of the text go straight to rebuild(), and store
 * changes reach it through storesChanged(). For a query rebuild() only asks the shared
 * DashboardSearch, whose answer arrives later in showFinds(); for blank text it shows the kept
 * overview again or builds a new one with addOverview(). The meeting cards belong to that
 * overview, so the grid, the card list and the column count are reset whenever it is replaced.
 */
#include "home/HomePageView.h"

#include "home/DashboardSearch.h"
#include "home/HomeRules.h"
#include "home/MeetingCard.h"
#include "home/NextMeetingCard.h"
#include "home/SearchResults.h"
#include "meetings/MeetingStore.h"
#include "settings/HistoryStore.h"
#include "ui/HomeKit.h"
#include "ui/Layouts.h"
#include "ui/RelativeTime.h"
#include "ui/SearchCapsule.h"
#include "ui/ViewStyle.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace talvoren {

namespace {

// The tinted rounded square behind a stat tile's icon.
class IconTile : public QWidget {
public:
    IconTile(const QString& icon, TalvColor tint, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_tint(tint) {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_tint.on(this));
        p.drawRoundedRect(rect(), 10, 10);
        // The 18 point icon sits in the middle of the 36 point square: (36 − 18) / 2 leaves 9 on
        // each side.
        HomeKit::paintIcon(p, QRectF(9, 9, 18, 18), m_icon, Talv::talvInk.on(this));
    }

private:
    QString m_icon;
    TalvColor m_tint;
};

// A tile whose figure counts up (or down) from `from` to `to` when they differ.
QWidget* statTile(qint64 from, qint64 to, const std::function<QString(qint64)>& format, const QString& label,
                  TalvColor tint, const QString& icon, QWidget* parent) {
    auto* card = new TalvCard(18, true, parent);
    card->body()->setSpacing(10);
    card->body()->addWidget(new IconTile(icon, tint, card));
    // The label starts with the final figure, so it is already right when nothing moves.
    auto* figure = new TalvLabel(format(to), Talv::ink, ViewStyle::serif(34), card);
    figure->setObjectName(QStringLiteral("statValue"));
    if (from != to && mayAnimate(parent)) {
        auto* count = new Transition(Transition::Curve::easeOut, 0.6, 1.0, figure);
        // The start value is set before the connection is made, so this jump is not written to the
        // label; only the run to `to` is.
        count->animate(double(from), false);
        QObject::connect(count, &Transition::changed, figure,
                         [figure, count, format] { figure->setText(format(qRound64(count->value()))); });
        count->animate(double(to));
        // Puts the old figure back until the first step arrives: from 120 to 150 the tile reads
        // 120, then counts up, each step rounded to a whole number.
        figure->setText(format(from));
    }
    card->body()->addWidget(figure);
    card->body()->addWidget(new TalvLabel(label, Talv::muted, ViewStyle::body(), card));
    return card;
}

QWidget* dictationRow(const HistoryItem& item, const QDateTime& now, QWidget* parent) {
    auto* card = new TalvCard(14, true, parent);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QFont chipFont = ViewStyle::caption();
    chipFont.setWeight(QFont::DemiBold);
    // A long app name is shortened, whole in its tooltip, so the dictated words keep the row.
    const QString appName = item.appName.isEmpty() ? QStringLiteral("—") : item.appName;
    // Measured in the chip's own font, so the weight has to be set before this.
    const QString shortName = QFontMetrics(chipFont).elidedText(appName, Qt::ElideRight, 160);
    constexpr qreal tint = 0.12;
    // The ink is chosen for the same 0.12 tint that the chip's background gets below; change both
    // through the constant.
    auto* chip = new TalvLabel(shortName, Talv::tintInk(Talv::talv, tint, Talv::surface), chipFont, card);
    if (shortName != appName) {
        chip->setToolTip(appName);
        chip->setAccessibleName(appName);
    }
    chip->setObjectName(QStringLiteral("appChip"));
    chip->setContentsMargins(8, 3, 8, 3);
    // HexArgb keeps the alpha of the tint, which the default form of name() would drop, leaving a
    // solid chip.
    chip->setStyleSheet(QStringLiteral("border-radius: 9px; background: %1;")
                            .arg(Talv::talv.on(parent, tint).name(QColor::HexArgb)));
    row->addWidget(chip, 0, Qt::AlignTop);
    auto* text = new TalvLabel(item.text, Talv::ink, ViewStyle::body(), card);
    text->setMaxLines(2);
    // The stretch of 1 gives the text all the width that the chip and the time leave.
    row->addWidget(text, 1, Qt::AlignTop);
    row->addWidget(new TalvLabel(relativeTime(item.date, now), Talv::muted, ViewStyle::caption(), card), 0,
                   Qt::AlignTop);
    card->body()->addLayout(row);
    return card;
}

} // namespace

// The context is held by reference and must outlive the view. The lasting widgets are made here;
// the overview comes from rebuild() at the end.
HomePageView::HomePageView(HomeContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 52, 36, 40);
    column->setSpacing(26);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    // Result cards added below the view, as the results build on, repaint nothing that shows.
    content->setAttribute(Qt::WA_StaticContents);

    auto* headerBox = new QWidget(content);
    headerBox->setObjectName(QStringLiteral("dashboardHeader"));
    auto* header = new QVBoxLayout(headerBox);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* hello = new TalvLabel(greeting(), Talv::ink, ViewStyle::serif(52), headerBox);
    hello->setObjectName(QStringLiteral("greeting"));
    header->addWidget(hello);
    const bool dark = Talv::isDark(this);
    auto* motto = new QLabel(headerBox);
    motto->setFont(ViewStyle::serif(26));
    motto->setTextFormat(Qt::RichText);
    // Rich text carries its colours in the markup, so they are resolved to names here. One arg()
    // call with all four values fills the places at once, so a percent sign in a translation is
    // not taken for a place.
    motto->setText(QStringLiteral("<span style='color:%1'>%2</span><span style='color:%3'>%4</span>")
                       .arg(Talv::ink.in(dark).name(), tr("Speak. "), Talv::talvInk.in(dark).name(),
                            tr("Talvoren writes it clean.")));
    header->addWidget(motto);
    column->addWidget(headerBox);
    appearing(headerBox, 12);

    auto* capsule = new SearchCapsule(tr("Search everything you've said and every meeting"),
                                      SearchCapsule::Size::large, content);
    m_search = capsule->field();
    m_search->setAccessibleName(tr("Search everything"));
    m_clear = new QPushButton(capsule);
    m_clear->setFlat(true);
    m_clear->setFixedSize(18, 18);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setIcon(QIcon([&] {
        // Twice the button's 18 points for sharp edges on dense screens; with the ratio set to 2
        // the painter still works in 18 by 18 units.
        QPixmap pm(36, 36);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        HomeKit::paintIcon(p, QRectF(0, 0, 18, 18), QStringLiteral("xmark.circle.fill"),
                           Talv::muted.in(dark));
        return pm;
    }()));
    m_clear->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_clear->hide();
    capsule->row()->addWidget(m_clear);
    column->addWidget(capsule);

    m_belowHost = new QWidget(content);
    // It paints nothing of its own, so growing or shrinking with the results repaints none of them.
    m_belowHost->setAttribute(Qt::WA_StaticContents);
    // The width of this host decides the number of card columns, so eventFilter() watches its
    // resizes.
    m_belowHost->installEventFilter(this);
    m_below = new QVBoxLayout(m_belowHost);
    m_below->setContentsMargins(0, 0, 0, 0);
    // The results or the overview: the other takes no room.
    m_below->setSpacing(0);
    // One view of painted rows for every key, shown, polished and on the bus from the start but
    // empty while the overview shows: a key changes what it paints and builds nothing.
    m_results = new SearchResults(m_context, m_belowHost);
    m_below->addWidget(m_results);
    column->addWidget(m_belowHost);
    column->addStretch();

    // The index of every meeting and dictation is made as the first dashboard shows, away from
    // the main thread, and kept up to date as the stores change.
    if (!m_context.dashboardSearch)
        m_context.dashboardSearch = std::make_shared<DashboardSearch>(m_context.store, m_context.history);
    connect(m_search, &QLineEdit::textChanged, this, &HomePageView::rebuild);
    // Clearing the field emits textChanged, so the button reaches rebuild() without a call of its
    // own.
    connect(m_clear, &QPushButton::clicked, m_search, &QLineEdit::clear);
    connect(m_context.dashboardSearch.get(), &DashboardSearch::changed, this, &HomePageView::storesChanged);
    connect(m_context.dashboardSearch.get(), &DashboardSearch::found, this, &HomePageView::showFinds);
    // Comes last because it uses the field, the clear button, the results and the index made
    // above. The field is still empty, so this builds the first overview.
    rebuild();
}

// Starts the entrance on the first show only; hiding and showing the page again does not replay
// it. Where motion is not allowed the value goes straight to 1.
void HomePageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    m_appear.animate(1, mayAnimate(this));
}

// Ties a view to the shared entrance. An overview built before the first show gets the effect; one
// built after the entrance has finished returns at once and is drawn plainly.
void HomePageView::appearing(QWidget* view, qreal rise) {
    if (m_appear.value() >= 1) return;
    auto* effect = new AppearEffect(m_appear, rise, view);
    view->setGraphicsEffect(effect);
    // Once in place the view draws directly again, without the offscreen pass.
    QPointer<AppearEffect> drawn(effect);
    connect(&m_appear, &Transition::changed, view, [this, view, drawn] {
        // Being at 1 is not enough, as a spring can pass its target before it settles, so the
        // transition must also have stopped. The view owns the effect and deletes it here; `drawn`
        // then turns null and later signals do nothing.
        if (drawn && !m_appear.isRunning() && m_appear.value() >= 1) view->setGraphicsEffect(nullptr);
    });
}

// Only looks at the resize and passes every event on, so the host still handles it.
bool HomePageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_belowHost && event->type() == QEvent::Resize) reflowMeetings();
    return QWidget::eventFilter(watched, event);
}

// Places the cards of m_cards in as many columns as fit. There is no grid while the overview has
// no meetings. Until the host has a width, the page's own is used, less the two side margins of
// 36.
void HomePageView::reflowMeetings() {
    if (!m_grid) return;
    // Adaptive columns of at least 240 points in the width the page has, again whenever it changes.
    const int width = m_belowHost->width() > 0 ? m_belowHost->width() : std::max(240, this->width() - 72);
    // n columns need 240n + 14(n − 1) points, so one gap is added to the width before dividing. At
    // 760 points 774 / 254 gives 3, which take 748; at 200 points the division gives 0 and one
    // column is kept.
    const int columns = std::max(1, (width + 14) / (240 + 14));
    if (columns == m_columns) return;
    // Takes the cards out of the layout only; they stay alive as children of the overview.
    for (QWidget* card : std::as_const(m_cards))
        m_grid->removeWidget(card);
    // A column keeps its stretch after its cards are gone. Going from three columns to two, the
    // third would still claim a share of the width.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // Fills row by row: with three columns the fifth card, index 4, lands in row 1, column 1.
    for (int i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards.at(i), i / columns, i % columns);
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnStretch(c, 1);
    m_columns = columns;
}

QString HomePageView::greeting() const {
    // The hour must be the user's own, whatever time zone the context's clock answers in.
    return HomeRules::greeting(m_context.now().toLocalTime().time().hour());
}

// Counted afresh from the history at each call, by the same rule that the overview's first tile
// uses through dashboardWeek().
qint64 HomePageView::weekWords() const {
    return HomeRules::weekWords(m_context.history.items(), m_context.now());
}

// Brings the area below the field in line with the text and the stores. It leaves early when a
// search is asked for or the kept overview still holds; otherwise the overview is replaced.
void HomePageView::rebuild() {
    // The raw text decides here and the trimmed text below, so a field with only spaces can be
    // cleared although the overview shows.
    m_clear->setVisible(!m_search->text().isEmpty());
    const QString trimmed = HomeRules::trimmedQuery(m_search->text());
    m_showsResults = !trimmed.isEmpty();
    if (m_showsResults) {
        // The results shown stay until the new ones are found, rather than a blank between.
        m_pending = true;
        // m_pending is set before this call, so an answer given at once could still reset it.
        m_context.dashboardSearch->find(trimmed);
        return;
    }
    m_pending = false;
    m_results->clear();
    // Cleared, the search gives back the overview it hid, unless the stores changed meanwhile.
    if (m_overview && !m_overviewStale) {
        m_overview->show();
        return;
    }
    if (m_overview) {
        // deleteLater() acts once control is back in the event loop, so the old overview is hidden
        // first and does not stand beside the new one.
        m_overview->hide();
        m_overview->deleteLater();
    }
    m_overviewStale = false;
    // Grid and cards go with the old overview. A column count of 0 makes reflowMeetings() fill the
    // next grid even if the number of columns comes out the same. m_figures stays, as the new
    // tiles count from it.
    m_grid = nullptr;
    m_cards.clear();
    m_columns = 0;
    addOverview();
}

// While results show, this only marks the overview and searches again, so it is rebuilt once the
// field is cleared. With a blank field it is rebuilt at once.
void HomePageView::storesChanged() {
    m_overviewStale = true;
    rebuild();
}

// Takes an answer only if it belongs to the text now in the field. With "bud" since extended to
// "budget", the answer for "bud" is dropped and the search stays pending until the right one
// comes.
void HomePageView::showFinds(const HomeRules::DashboardFinds& finds) {
    // Cleared meanwhile, the overview shows.
    if (finds.trimmed != HomeRules::trimmedQuery(m_search->text())) return;
    m_pending = false;
    if (m_overview) m_overview->hide();
    m_results->setFinds(finds);
    if (isVisible()) makeRoom(m_scroll->widget());
}

// Builds the overview from the stores as they are now. The caller must have reset m_grid, m_cards
// and m_columns, because the cards are appended and placed here.
void HomePageView::addOverview() {
    m_overview = new QWidget(m_belowHost);
    m_overview->setObjectName(QStringLiteral("overview"));
    auto* below = new QVBoxLayout(m_overview);
    below->setContentsMargins(0, 0, 0, 0);
    below->setSpacing(26);
    m_below->addWidget(m_overview);
    QWidget* host = m_overview;
    below->addWidget(new NextMeetingCard(m_context, host));

    // Both figures of the week from the history, which tells when it changes.
    const HomeRules::DashboardWeek week =
        HomeRules::dashboardWeek(m_context.history.items(), m_context.now());
    const QList<Meeting> meetings = m_context.store.meetings();
    const QList<qint64> figures{week.words, week.minutesSaved, qint64(meetings.size())};
    // On the first build there is nothing to count from, so both lists are equal and no tile
    // moves. Later, with words going from 120 to 150 and meetings staying at 3, only the first
    // tile counts.
    const QList<qint64> from = m_figures.isEmpty() ? figures : m_figures;
    m_figures = figures;
    const auto number = [](qint64 n) { return QString::number(n); };
    auto* tilesBox = new QWidget(host);
    tilesBox->setObjectName(QStringLiteral("statTiles"));
    auto* tiles = new QHBoxLayout(tilesBox);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(14);
    tiles->addWidget(statTile(from[0], figures[0], number, tr("words dictated this week"), Talv::mint,
                              QStringLiteral("waveform"), tilesBox));
    tiles->addWidget(statTile(
        from[1], figures[1], [](qint64 n) { return QStringLiteral("%1 min").arg(n); },
        tr("saved versus typing"), Talv::sky, QStringLiteral("bolt"), tilesBox));
    // Counts all meetings of the store, not just this week's as the two tiles before it do.
    tiles->addWidget(statTile(from[2], figures[2], number,
                              meetings.size() == 1 ? tr("meeting with notes") : tr("meetings with notes"),
                              Talv::sun, QStringLiteral("person.2.wave.2"), tilesBox));
    below->addWidget(tilesBox);
    appearing(tilesBox, 16);

    auto* meetingsHeader = new QHBoxLayout;
    meetingsHeader->addWidget(new TalvLabel(tr("Recent meetings"), Talv::ink, ViewStyle::serif(28), host));
    meetingsHeader->addStretch();
    auto* seeAll = new LinkButton(tr("See all"), host);
    seeAll->setObjectName(QStringLiteral("seeAll"));
    // Changes the page only, so a meeting selected earlier stays selected; the cards below select
    // their own.
    connect(seeAll, &QPushButton::clicked, this, [this] { m_context.router.setPage(HomePage::meetings); });
    meetingsHeader->addWidget(seeAll, 0, Qt::AlignBottom);
    below->addLayout(meetingsHeader);

    if (!meetings.isEmpty()) {
        m_grid = new QGridLayout;
        m_grid->setHorizontalSpacing(14);
        m_grid->setVerticalSpacing(14);
        for (int i = 0; i < std::min<int>(6, int(meetings.size())); ++i) {
            auto* card = new MeetingCard(meetings.at(i), std::nullopt, host);
            // The id is copied for the click handler, which outlives this loop and the local list.
            const QString id = meetings.at(i).id;
            connect(card, &TalvCard::clicked, this, [this, id] { m_context.router.openMeeting(id); });
            m_cards << card;
        }
        // Runs after the loop, since it places what m_cards holds by then. If the host gets
        // another width later, its resize places them again.
        reflowMeetings();
        below->addLayout(m_grid);
    } else {
        auto* card = new TalvCard(18, false, host);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(new HomeIcon(QStringLiteral("waveform.and.mic"), 30, Talv::talv, card));
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(new TalvLabel(tr("No meetings yet"), Talv::ink, ViewStyle::headline(), card));
        text->addWidget(new TalvLabel(tr("Press New meeting notes during any call. Nothing joins the call."),
                                      Talv::muted, ViewStyle::body(), card));
        row->addLayout(text, 1);
        card->body()->addLayout(row);
        below->addWidget(card);
    }

    below->addWidget(new TalvLabel(tr("Recently dictated"), Talv::ink, ViewStyle::serif(28), host));
    const QList<HistoryItem> items = m_context.history.items();
    if (!items.isEmpty()) {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(10);
        // One reading of the clock, so all the rows tell their age from the same moment.
        const QDateTime now = m_context.now();
        for (const HistoryItem& item : items.mid(0, 4)) {
            QWidget* row = dictationRow(item, now, host);
            row->setObjectName(QStringLiteral("dictationRow"));
            rows->addWidget(row);
        }
        below->addLayout(rows);
    } else {
        auto* hint = new TalvLabel(tr("Hold your talk key anywhere and speak. What you say shows up here."),
                                   Talv::muted, ViewStyle::body(), host);
        hint->setWordWrap(true);
        below->addWidget(hint);
    }
}

} // namespace talvoren
