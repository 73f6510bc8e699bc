/*
 * Builds the app's main window: a sidebar of page rows beside an area that holds one page at a
 * time. Rows never switch the page themselves: a press goes to the router, and the router's
 * pageChanged signal leads to showPage, which marks the rows, settles the keyboard focus and
 * replaces the old page widget with a newly built one. The router therefore holds the current
 * page, whether it was chosen in the sidebar or elsewhere. The meeting button works in a similar
 * way: a press sends out a toggle request, and its label follows the state the recording reports.
 */
#include "home/HomeView.h"

#include "home/AppearanceTab.h"
#include "home/HomePageView.h"
#include "home/MeetingCard.h"
#include "home/MeetingsPage.h"
#include "platform/AppNotifications.h"
#include "settings/AppSettings.h"
#include "ui/AccessibleRoles.h"
#include "ui/HomeKit.h"
#include "ui/ViewStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace talvoren {

namespace {

// Used both for the sidebar widget's fixed width and for the painted background behind it, so the
// colours and the layout change together.
constexpr int sidebarWidth = 220;

// The sidebar's brand mark: a waveform and a dot in the accent.
class BrandMark : public QWidget {
public:
    explicit BrandMark(QWidget* parent) : QWidget(parent) { setFixedSize(26, 18); }

protected:
    // Four upright bars stand 5 apart from x = 3, each centred on y = 9. The tallest, 14, runs
    // from 2 to 16, and the round caps add 1.1 at either end, which still fits the height of 18.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = Talv::talv.on(this);
        QPen pen(c, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const qreal heights[4] = {6, 14, 9, 4};
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(3 + i * 5, 9 - heights[i] / 2), QPointF(3 + i * 5, 9 + heights[i] / 2));
        // Without this the dot would get the 2.2 outline too and reach x = 26.3, past the widget's
        // width of 26.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(23, 9), 2.2, 2.2);
    }
};

} // namespace

SidebarRow::SidebarRow(HomePage page, QWidget* parent) : QWidget(parent), m_page(page) {
    // One page of several, the one showing said to be selected; pressing it opens its page.
    AccessibleRoles::exposeChoice(this, [this] { return m_selected; }, [this] { Q_EMIT activated(); });
    setAttribute(Qt::WA_Hover);
    setFixedHeight(36);
    setAccessibleName(HomePages::title(page));
    // Tab reaches the row but a click does not move the focus to it, so someone typing in a page
    // keeps their place until the page changes.
    setFocusPolicy(Qt::TabFocus);
    connect(&m_highlight, &Transition::changed, this, qOverload<>(&QWidget::update));
}

// Called by showPage for each row on a page change, so an unchanged state returns early and causes
// no announcement or fade.
void SidebarRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    // Comes after m_selected is set, as the accessible state exposed in the constructor is read
    // from that field.
    AccessibleRoles::choiceChanged(this);
    // A row shown for the first time starts in its state; only later changes fade.
    m_highlight.animate(selected ? 1 : 0, isVisible() && mayAnimate(this));
    update();
}

// Space and Enter are consumed on the selected row too, where they do nothing. Other keys go to
// the base class, which lets them travel on to the parent.
void SidebarRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_selected) Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SidebarRow::mousePressEvent(QMouseEvent* event) {
    // Selects on press, not on release; pressing the selected row does nothing.
    if (event->button() == Qt::LeftButton && !m_selected) Q_EMIT activated();
}

void SidebarRow::enterEvent(QEnterEvent*) {
    m_over = true;
    update();
}

void SidebarRow::leaveEvent(QEvent*) {
    m_over = false;
    update();
}

// The fill follows the running transition, while the icon's colour and the text's weight follow
// m_selected and so change at once.
void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const qreal shown = m_highlight.value();
    const QColor selected = Talv::talv.on(this, 0.16);
    // The colour the fade starts from or returns to: a faint ink under the pointer, else the
    // accent with no opacity. The highlight's value, 0 to 1, mixes it with the selected colour.
    QColor rest = m_over ? Talv::ink.on(this, 0.05) : selected;
    if (!m_over) rest.setAlpha(0); // fades the accent itself, never through black
    const QColor fill = HomeKit::blend(rest, selected, shown);
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 9, 9);
    }
    // The 16-pixel icon sits in the middle of a 20-pixel slot that starts at 10, so it begins at
    // 12. In a row 36 high its top is at 10. The title starts at 10 + 20 + 10 = 40.
    HomeKit::paintIcon(p, QRectF(10 + 2, (height() - 16) / 2.0, 16, 16), HomePages::symbol(m_page),
                       m_selected ? Talv::talvInk.on(this) : Talv::muted.on(this));
    QFont f = ViewStyle::body();
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(Talv::ink.on(this));
    p.drawText(QRectF(10 + 20 + 10, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft,
               HomePages::title(m_page));
}

// Builds the sidebar, the divider and the content area, then connects the signals. showPage comes
// last because it needs the rows and m_pageLayout to exist.
HomeView::HomeView(HomeContext context, QWidget* parent) : QWidget(parent), m_context(std::move(context)) {
    setMinimumSize(980, 640);
    resize(1120, 720);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(10, 0, 10, 16);
    column->setSpacing(4);
    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(12, 44, 12, 18);
    brand->setSpacing(10);
    brand->addWidget(new BrandMark(sidebar));
    brand->addWidget(new TalvLabel(tr("Talvoren"), Talv::ink, ViewStyle::serif(24), sidebar));
    brand->addStretch();
    column->addLayout(brand);
    for (const HomePage page : HomePages::visible()) {
        // A wider gap before these pages splits the list into groups.
        if (page == HomePage::history || page == HomePage::appearance || page == HomePage::settings)
            column->addSpacing(10);
        auto* sidebarRow = new SidebarRow(page, sidebar);
        // Only asks the router. The row is marked as selected later, when pageChanged brings
        // showPage round.
        connect(sidebarRow, &SidebarRow::activated, this, [this, page] { m_context.router.setPage(page); });
        m_rows << sidebarRow;
        column->addWidget(sidebarRow);
    }
    column->addStretch();
    m_meetingButton = new TalvButton(tr("New meeting notes"), false, sidebar);
    m_meetingButton->setObjectName(QStringLiteral("meetingButton"));
    m_meetingButton->setIconName(QStringLiteral("record.circle"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(6, 0, 6, 0);
    buttonRow->addWidget(m_meetingButton);
    column->addLayout(buttonRow);
    // Where no tray shows the app's menu, the window offers it.
    m_menuButton = new TalvButton(tr("Menu"), false, sidebar);
    m_menuButton->setObjectName(QStringLiteral("appMenuButton"));
    m_menuButton->setIconName(QStringLiteral("ellipsis.circle"));
    m_menuButton->setAccessibleName(tr("Talvoren menu"));
    m_menuButton->setToolTip(tr("Everything the tray menu offers"));
    auto* menuRow = new QHBoxLayout;
    menuRow->setContentsMargins(6, 6, 6, 0);
    menuRow->addWidget(m_menuButton);
    column->addLayout(menuRow);
    // Run once by hand for the menu that is already set, then again at each appMenuChanged.
    const auto followMenu = [this] { m_menuButton->setVisible(m_context.router.appMenu() != nullptr); };
    followMenu();
    connect(&m_context.router, &HomeRouter::appMenuChanged, this, followMenu);
    connect(m_menuButton, &QPushButton::clicked, this, [this] {
        // The menu is asked for at the click rather than kept, since the router's menu can change
        // or be absent.
        if (QMenu* menu = m_context.router.appMenu())
            menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    row->addWidget(sidebar);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setObjectName(QStringLiteral("divider"));
    row->addWidget(divider);

    m_content = new QWidget(this);
    m_pageLayout = new QVBoxLayout(m_content);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_content, 1);
    // The waves lie over the glows (painted by this view) and under the page.
    auto* waves = new WaveBackdrop(1, m_content, m_context.animationNow);
    waves->setObjectName(QStringLiteral("waves"));
    waves->lower();

    connect(&m_context.router, &HomeRouter::pageChanged, this, &HomeView::showPage);
    connect(m_meetingButton, &QPushButton::clicked, this, &HomeView::pressMeetingButton);
    if (m_context.recording)
        connect(m_context.recording, &HomeRecording::changed, this, &HomeView::updateMeetingButton);
    // Drives the elapsed time on the button. updateMeetingButton starts and stops it, so it runs
    // only during a recording.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &HomeView::updateMeetingButton);
    updateMeetingButton();
    showPage();
}

HomeView::~HomeView() = default;

// Minutes are not carried into hours: 65 seconds give "Stop · 1:05" and 3725 give "Stop · 62:05".
QString HomeView::recordingLabel(qint64 seconds) {
    return QStringLiteral("Stop · %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void HomeView::paintEvent(QPaintEvent*) {
    // Painted where asked rather than kept as a window-sized image (3 MB at the default size):
    // a wave frame asks only for the thin bands its edges swept, where two gradients cost little.
    QPainter p(this);
    paintBackground(p);
}

// Each area is painted from its base colour upwards, as the later layers are partly transparent.
void HomeView::paintBackground(QPainter& p) {
    const QRect sidebar(0, 0, sidebarWidth, height());
    // The sidebar's material: the surface lightly over the background.
    p.fillRect(sidebar, Talv::bg.on(this));
    p.fillRect(sidebar, Talv::surface.on(this, 0.55));
    p.fillRect(QRect(sidebarWidth, 0, 1, height()), Talv::line.on(this));
    const QRect content(sidebarWidth + 1, 0, width() - sidebarWidth - 1, height());
    // Keeps the glows, which reach past the content area, off the sidebar. Intersecting also
    // respects a clip the painter already has, such as the region being repainted.
    p.setClipRect(content, Qt::IntersectClip);
    p.fillRect(content, Talv::bg.on(this));
    const QPointF c = QRectF(content).center();
    // Written as centre offset minus radius. At 1120 × 720 the content's centre is (670.5, 360),
    // so this glow is centred at (970.5, 100) with radius 310, and the blue one at (350.5, 620)
    // with radius 280.
    HomeKit::paintGlow(p, QRectF(c.x() + 300 - 310, c.y() - 260 - 310, 620, 620), Talv::talv.on(this));
    QColor blue = Talv::systemBlue();
    blue.setAlphaF(0.5f);
    HomeKit::paintGlow(p, QRectF(c.x() - 320 - 280, c.y() + 260 - 280, 560, 560), blue);
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's layout handles a resize before this handler runs, so m_content already has its
    // new size here.
    if (auto* waves =
            m_content->findChild<WaveBackdrop*>(QStringLiteral("waves"), Qt::FindDirectChildrenOnly))
        waves->setGeometry(QRect(QPoint(0, 0), m_content->size()));
}

// The background's colours are looked up while painting, so a change of theme needs a repaint and
// nothing else.
void HomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
}

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window opened on a page (the command line, the palette) has no focus yet, and would give
    // it to its first stop, the Home row: the page's own row takes it, as when opened later.
    focusChosenRow(false);
}

// Moves the focus to the current page's row when nothing has it, when another row has it, or, with
// leavingPage, when it lies in the page about to go. Focus elsewhere, such as on the meeting
// button, stays put. A page without a row in the sidebar changes nothing.
void HomeView::focusChosenRow(bool leavingPage) {
    SidebarRow* chosen = nullptr;
    for (SidebarRow* r : m_rows)
        if (r->page() == m_context.router.page()) chosen = r;
    // A page opened from elsewhere (the palette, a menu, the command line) takes the focus and
    // its ring to its own row, off another row or the page going away: Space there would open
    // that one again.
    QWidget* focused = window()->focusWidget();
    // A focused widget that is not a row casts to null, which m_rows does not contain, so the last
    // test fails for it.
    const bool elsewhere = !focused || (leavingPage && m_page && m_page->isAncestorOf(focused)) ||
                           (focused != chosen && m_rows.contains(qobject_cast<SidebarRow*>(focused)));
    if (chosen && elsewhere) chosen->setFocus(Qt::OtherFocusReason);
}

// The focus must be settled while m_page is still the old page, as focusChosenRow checks whether
// the focus lies inside it.
void HomeView::showPage() {
    const HomePage page = m_context.router.page();
    for (SidebarRow* r : m_rows)
        r->setSelected(r->page() == page);
    focusChosenRow(true);
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        // Deleted later, not at once: the page change may have been set off by a widget of this
        // very page, whose handler is still running.
        m_page->deleteLater();
    }
    m_page = buildPage(page);
    m_pageLayout->addWidget(m_page);
}

// Puts a title and subtitle above a card that fills the remaining height. `content` must not be
// null; it is reparented to the card and is deleted with the frame.
QWidget* HomeView::settingsFrame(const QString& title, const QString& subtitle, QWidget* content) {
    auto* frame = new QWidget(m_content);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(36, 48, 36, 28);
    column->setSpacing(18);
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new TalvLabel(title, Talv::ink, ViewStyle::serif(40), frame));
    header->addWidget(new TalvLabel(subtitle, Talv::muted, ViewStyle::title3(), frame));
    column->addLayout(header);
    auto* card = new TalvCard(6, false, frame);
    content->setParent(card);
    card->body()->addWidget(content);
    column->addWidget(card, 1);
    return frame;
}

// Returns a new widget on each call, with m_content as its parent, so what a page keeps in its own
// widgets is lost when the user leaves it.
QWidget* HomeView::buildPage(HomePage page) {
    const HomePanes& panes = m_context.panes;
    // Falls back to an empty label when the shell gives no callback or the callback returns null,
    // so settingsFrame gets a real widget either way.
    auto tab = [&](const QString& name) -> QWidget* {
        if (panes.settingsTab)
            if (QWidget* w = panes.settingsTab(name, m_content)) return w;
        auto* placeholder = new TalvLabel(QString(), Talv::muted, ViewStyle::body(), m_content);
        placeholder->setAlignment(Qt::AlignCenter);
        return placeholder;
    };
    // The store edition's pages are shown without the frame. If a callback is left empty, the
    // ordinary page below is built instead.
    if (Edition::appStore()) {
        if (page == HomePage::home && panes.storeHome) return panes.storeHome(m_content);
        if (page == HomePage::settings && panes.storeSettings) return panes.storeSettings(m_content);
    }
    switch (page) {
    case HomePage::home:
        return new HomePageView(m_context, m_content);
    case HomePage::meetings:
        return new MeetingsPage(m_context, m_content);
    case HomePage::history:
        return settingsFrame(QStringLiteral("History"),
                             QStringLiteral("Everything you've dictated, ready to copy again."),
                             tab(QStringLiteral("history")));
    case HomePage::appearance: {
        auto* scroll = new QScrollArea(m_content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Lets the card's own surface show behind the themes.
        scroll->viewport()->setAutoFillBackground(false);
        auto* themes = new AppearanceTab(m_context.settings);
        scroll->setWidget(themes);
        themes->setAutoFillBackground(false); // setWidget turned it on
        return settingsFrame(QStringLiteral("Themes"),
                             QStringLiteral("Pick how Talvoren looks while you talk."), scroll);
    }
    case HomePage::style:
        return settingsFrame(QStringLiteral("Writing style"),
                             QStringLiteral("How your words are cleaned up, per app."),
                             tab(QStringLiteral("tone")));
    case HomePage::dictionary:
        return settingsFrame(QStringLiteral("Dictionary"),
                             QStringLiteral("Names and words Talvoren should always get right."),
                             tab(QStringLiteral("dictionary")));
    case HomePage::snippets:
        return settingsFrame(QStringLiteral("Snippets"),
                             QStringLiteral("Say a short phrase, get the whole text."),
                             tab(QStringLiteral("snippets")));
    case HomePage::settings:
        // The settings window's own segments and tabs, so "Advanced" comes and goes with its setting.
        return settingsFrame(QStringLiteral("Settings"),
                             QStringLiteral("Shortcuts, microphone, languages and more."),
                             tab(QStringLiteral("settings")));
    }
    // Reached only by a value that no case names. An empty page keeps showPage from having to
    // handle null.
    return new QWidget(m_content);
}

// Runs on the recording's changes and on each tick, and sets the whole state of the button each
// time, so it may be called at any moment.
void HomeView::updateMeetingButton() {
    const bool recording = m_context.recording && m_context.recording->isRecording();
    m_meetingButton->setDanger(recording);
    m_meetingButton->setPulsing(recording);
    if (recording) {
        const auto start = m_context.recording->startedAt();
        // A missing start, or a clock that reads earlier than the start, shows 0:00 rather than a
        // negative time.
        const qint64 seconds = start ? std::max<qint64>(0, start->secsTo(m_context.now())) : 0;
        m_meetingButton->setText(recordingLabel(seconds));
        // Heard by what it does, once: the time shown goes on every second, which a screen reader
        // would say each time while the button has the focus, its dot as "middle dot".
        m_meetingButton->setAccessibleName(tr("Stop meeting notes"));
        m_meetingButton->setIconName(QString());
        // Starting a running timer would begin its second anew, so it is left alone.
        if (!m_tick.isActive()) m_tick.start();
    } else {
        m_tick.stop();
        m_meetingButton->setText(tr("New meeting notes"));
        // Clears the name set while recording, so that the button is announced by its visible text
        // again.
        m_meetingButton->setAccessibleName(QString());
        m_meetingButton->setIconName(QStringLiteral("record.circle"));
    }
}

// Opens the Meetings page before asking for a start, while stopping leaves the user on the page
// they are on. The button itself changes when the recording reports its new state, not here.
void HomeView::pressMeetingButton() {
    const bool recording = m_context.recording && m_context.recording->isRecording();
    if (!recording) m_context.router.setPage(HomePage::meetings);
    Q_EMIT AppNotifications::shared().toggleMeeting();
}

} // namespace talvoren
