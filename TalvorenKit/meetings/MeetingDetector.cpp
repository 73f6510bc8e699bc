/*
 * Polls for a call in progress and offers to take meeting notes for it in a small card. A
 * repeating timer runs check(), which goes through the settings, the recording state and the
 * microphone before callApp() looks for a known call application or browser window title. One flag
 * holds the offer back until the microphone is free again, so a call gets one card however many
 * polls see it. show() fills the card with a MeetingOffer, whose buttons call back into the
 * detector, and a second, single-shot timer hides it. Everything outside is reached through the
 * Context's functions.
 */
#include "meetings/MeetingDetector.h"

#include "dictation/DictationController.h"
#include "meetings/FloatingCard.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingRecorder.h"
#include "platform/AppNotifications.h"
#include "platform/SystemPermissions.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/PromptMode.h"
#include "speech/AudioDevices.h"
#include "ui/Brand.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvoren {

// Only wires the two timers; no poll happens until start() is called.
MeetingDetector::MeetingDetector(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    m_timer.setInterval(m_context.pollMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, &MeetingDetector::check);
    m_hideTimer.setSingleShot(true);
    QObject::connect(&m_hideTimer, &QTimer::timeout, this, &MeetingDetector::hide);
}

MeetingDetector::~MeetingDetector() {
    // The card is created with nothing but its name, no parent passed, so the detector deletes it.
    // The QPointer is null when no offer was ever shown or the card has already been destroyed.
    if (m_panel) delete m_panel.data();
}

// The functions look up the shared objects when they are called, so a changed setting counts from
// the next poll. The intervals keep the defaults of Context.
MeetingDetector::Context MeetingDetector::appContext() {
    Context context;
    context.workspace = &Workspaces::system();
    context.offerMeetingNotes = [] { return AppSettings::shared().offerMeetingNotes(); };
    context.setOfferMeetingNotes = [](bool on) { AppSettings::shared().setOfferMeetingNotes(on); };
    context.isRecording = [] { return MeetingController::shared().isRecording(); };
    context.dictationBusy = [] { return DictationController::busy; };
    context.someoneIsRecording = [] { return AudioDevices::someoneIsRecording(); };
    context.accessibilityTrusted = [] { return SystemPermissions::system().isAccessibilityTrusted(); };
    context.happeningNow = [] { return MeetingCalendar::shared().happeningNow(); };
    context.startNotes = [] { Q_EMIT AppNotifications::shared().toggleMeeting(); };
    return context;
}

void MeetingDetector::start() {
    m_timer.start();
}

// These must also be keys of MeetingRecorder::meetingApps() to have an effect: callApp() looks
// there first and uses this set only to demand that the program is in front.
const QSet<QString>& MeetingDetector::chatApps() {
    static const QSet<QString> apps{"com.tinyspeck.slackmacgap", "net.whatsapp.WhatsApp", "com.hnc.Discord",
                                    "com.skype.skype"};
    return apps;
}

// Tried in order against a window title, and the first match gives the name. Matching is
// case-sensitive: "Meet - Weekly sync" gives "Google Meet", while a lower-case "meet" counts only
// as part of "meet.google.com".
const QList<std::pair<QRegularExpression, QString>>& MeetingDetector::callTabs() {
    static const QList<std::pair<QRegularExpression, QString>> tabs{
        {QRegularExpression(QStringLiteral("\\bMeet\\b|meet\\.google\\.com")), QStringLiteral("Google Meet")},
        {QRegularExpression(QStringLiteral("Microsoft Teams|\\| Teams")), QStringLiteral("Microsoft Teams")},
        {QRegularExpression(QStringLiteral("\\bZoom\\b")), QStringLiteral("Zoom")},
        {QRegularExpression(QStringLiteral("Whereby")), QStringLiteral("Whereby")},
        {QRegularExpression(QStringLiteral("Jitsi")), QStringLiteral("Jitsi Meet")},
        {QRegularExpression(QStringLiteral("Webex")), QStringLiteral("Webex")},
        {QRegularExpression(QStringLiteral("Gather")), QStringLiteral("Gather")},
        {QRegularExpression(QStringLiteral("Huddle")), QStringLiteral("Slack huddle")},
    };
    return tabs;
}

// Gives the name of the call service in use, or nothing. Applications are tried before browsers,
// so a running call application wins over a call in a browser tab.
std::optional<QString> MeetingDetector::callApp(const Workspace& workspace, bool accessibilityTrusted) {
    const QList<RunningApplication> running = workspace.runningApplications();
    const auto front = workspace.frontmostApplication();
    const QString frontmost = front ? front->bundleIdentifier : QString();
    for (const RunningApplication& app : running) {
        const auto found = MeetingRecorder::meetingApps().constFind(app.bundleIdentifier);
        if (found == MeetingRecorder::meetingApps().constEnd()) continue;
        // Chat programs count only while in front: in the background they are just chatting.
        if (!chatApps().contains(app.bundleIdentifier) || app.bundleIdentifier == frontmost)
            return found.value();
    }
    for (const RunningApplication& app : running) {
        if (!PromptMode::browsers().contains(app.bundleIdentifier)) continue;
        // Only the focused window's title is read, so a call in another window of the browser goes
        // unnoticed. Without the accessibility permission the title stays empty; no pattern
        // matches an empty title, so browser calls are not found.
        const QString title = accessibilityTrusted
                                  ? workspace.focusedWindowTitle(app.processIdentifier).value_or(QString())
                                  : QString();
        for (const auto& [pattern, name] : callTabs())
            if (pattern.match(title).hasMatch()) return name;
    }
    return std::nullopt;
}

// The order of the tests matters: each early return decides whether the card and m_offeredThisCall
// stay as they are or are reset.
void MeetingDetector::check() {
    if (!m_context.offerMeetingNotes() || m_context.isRecording()) {
        if (m_context.isRecording()) hide();
        return;
    }
    // While dictation is busy the poll decides nothing: a card on screen stays, and the call is
    // neither taken as ended nor offered.
    if (m_context.dictationBusy()) return;
    // A free microphone marks the end of the call and arms the next offer. With polls 5 s apart, a
    // microphone released and taken again between two of them still counts as the same call.
    if (!m_context.someoneIsRecording()) {
        m_offeredThisCall = false;
        hide();
        return;
    }
    const std::optional<QString> app =
        m_context.workspace ? callApp(*m_context.workspace, m_context.accessibilityTrusted()) : std::nullopt;
    // The flag is set only once an application was found. If the microphone is in use but no call
    // is recognised yet, later polls keep looking and can still make the offer.
    if (!app || m_offeredThisCall) return;
    m_offeredThisCall = true;
    show(*app);
}

void MeetingDetector::show(const QString& app) {
    if (!m_panel) m_panel = new FloatingCard(QStringLiteral("Talvoren meeting offer"));
    // A calendar meeting under way gives the card its title; otherwise the application does, as in
    // "Zoom call detected".
    const std::optional<CalendarMeeting> event = m_context.happeningNow();
    const QString title = event ? event->title : app + QStringLiteral(" call detected");
    // The buttons' functions are handed to the card's content, so they hold a guarded pointer and
    // do nothing once the detector is gone.
    QPointer<MeetingDetector> self(this);
    auto start = [self] {
        if (!self) return;
        self->hide();
        self->m_context.startNotes();
    };
    auto dismiss = [self] {
        if (self) self->hide();
    };
    auto never = [self] {
        if (!self) return;
        // Turning the setting off makes check() return at its first test, so no further offer
        // appears until it is turned on again.
        self->m_context.setOfferMeetingNotes(false);
        self->hide();
    };
    m_panel->setContent(new MeetingOffer(title, start, dismiss, never));
    m_panel->present(16, 12, 200, title + QStringLiteral(". Take notes with who said what?"));
    // Starting a running timer begins its count anew, so a second offer gets its full time even if
    // the first one's countdown had not ended.
    m_hideTimer.start(m_context.hideAfterMs);
}

void MeetingDetector::hide() {
    if (m_panel) m_panel->dismiss(200);
}

MeetingOffer::MeetingOffer(const QString& title, std::function<void()> start, std::function<void()> dismiss,
                           std::function<void()> never, QWidget* parent)
    : QWidget(parent) {
    // The corners outside the rounded shape drawn by paintEvent() stay see-through because of
    // this.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(340, 104);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        Symbols::pixmap(QStringLiteral("waveform.and.mic"), 22, Brand::mint(), devicePixelRatioF()));
    top->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("title"));
    QFont headingFont = ViewStyle::body();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setTextFormat(Qt::PlainText);
    // One line: a long calendar title ends in "…" within the card, and is read whole in its
    // tooltip and by a screen reader.
    const int room = width() - 2 * 14 - 22 - 10;
    // The room is the card's width less both margins, the symbol and the gap beside it: 340 - 28 -
    // 22 - 10 = 280 pixels.
    const QString shown = QFontMetrics(headingFont).elidedText(title, Qt::ElideRight, room);
    heading->setText(shown);
    // With its width hint ignored, the heading takes the space the layout has left instead of
    // asking for more than the fixed card offers.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (shown != title) {
        heading->setToolTip(title);
        heading->setAccessibleName(title);
    }
    texts->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral("Take notes with who said what?"), this);
    subtitle->setFont(ViewStyle::callout());
    ViewStyle::setSecondary(subtitle);
    texts->addWidget(subtitle);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto button = [this](const QString& text, const char* name, std::function<void()> action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // A click on the card must not move the keyboard focus to its button.
        b->setFocusPolicy(Qt::NoFocus);
        // The function is copied into the connection, and passing this as context ends the
        // connection with the widget.
        QObject::connect(b, &QPushButton::clicked, this, [action] { action(); });
        return b;
    };
    auto* neverButton = button(QStringLiteral("Don't offer again"), "never", std::move(never));
    neverButton->setFlat(true);
    neverButton->setFont(ViewStyle::caption());
    ViewStyle::setSecondary(neverButton);
    buttons->addWidget(neverButton);
    buttons->addStretch(1);
    buttons->addWidget(button(QStringLiteral("Not now"), "notNow", std::move(dismiss)));
    auto* startButton = button(QStringLiteral("Start notes"), "start", std::move(start));
    startButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                              " border-radius: 6px; padding: 4px 10px; font-weight: 600; }")
                                   .arg(Brand::mint().name()));
    buttons->addWidget(startButton);
    column->addLayout(buttons);
}

void MeetingOffer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline wholly
    // inside the widget instead of cutting it at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::primary(this), 0.08), 1));
    painter.drawPath(shape);
}

} // namespace talvoren
