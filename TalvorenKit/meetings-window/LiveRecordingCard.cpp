/*
 * Draws the card for a recording in progress, along with the painted level meter it uses twice,
 * for the microphone and for the call. The card builds its widgets once, in the constructor; after
 * that refresh() copies the controller's state into them. It runs on the controller's status and
 * current-meeting signals, after a template choice, and once a second so that the elapsed time
 * moves on. Clicks travel the other way, to callbacks in the context or to the controller. A meter
 * turns its level into a fraction of the bar, animates that fraction and paints from it.
 */
#include "meetings-window/LiveRecordingCard.h"

#include "meetings-window/LiveTranscript.h"
#include "meetings/MeetingController.h"
#include "ui/Layouts.h"
#include "ui/Motion.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace talvoren {

namespace {

// Widths within a meter's row, shared by titleColumn(), minimumSizeHint() and paintEvent() so that
// measuring and drawing agree. The narrowest row that keeps both shortest widths is 18 + 10 + 48 +
// 10 + 80 + 10 + 90 = 266.
constexpr int iconWidth = 18;
constexpr int titleWidth = 170;
constexpr int wordWidth = 90;
constexpr int gap = 10;
constexpr int shortestBar = 80;
constexpr int shortestTitle = 48;

// The title column: its full width, narrowed on a small card so the bar keeps its length.
int titleColumn(int width) {
    // Everything except the title takes 218, so a row 300 wide leaves 82 for the title and exactly
    // 80 for the bar. From 388 up the title stays at 170 and the bar takes the extra; below 266
    // the title stays at 48 and the bar shrinks.
    return std::clamp(width - (iconWidth + gap + gap + shortestBar + gap + wordWidth), shortestTitle,
                      titleWidth);
}

// Handed unchanged to the context's openSettings callback by the card's Open Settings button.
const char* screenCaptureLink =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

} // namespace

LevelMeter::LevelMeter(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), m_title(title), m_symbol(symbol) {
    setMinimumHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation.setDuration(120);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    // Each animation step stores the fraction in m_shown, and paintEvent() takes the bar's length
    // from there, not from m_level.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
    // Sets the accessible name before a first level arrives. The target equals the initial m_shown
    // of 0, so no animation starts.
    setLevel(0, false);
}

QSize LevelMeter::minimumSizeHint() const {
    return {iconWidth + gap + shortestTitle + gap + shortestBar + gap + wordWidth, 20};
}

void LevelMeter::setTitle(const QString& title) {
    m_title = title;
    // The accessible name contains the title, so the current level is applied again to rebuild it.
    setLevel(m_level, m_off);
    update();
}

double LevelMeter::fillWidth(float level, double available) {
    // Eight times the level is the filled fraction: 0.0625 fills half of the bar and 0.125 or more
    // fills all of it. The floor of 4 leaves a visible stub in silence.
    const double f = double(level) * 8;
    return std::max(4.0, f < 1 ? available * f : available);
}

QString LevelMeter::stateWord() const {
    // Being off wins over the level, so a track that isn't captured never reads as merely quiet. A
    // level exactly at the threshold still counts as quiet.
    if (m_off) return QStringLiteral("Not recording");
    return m_level > heard ? QStringLiteral("Hearing") : QStringLiteral("Quiet");
}

void LevelMeter::setLevel(float level, bool off) {
    const double target = std::min(1.0, double(level) * 8);
    // Compared with the fraction on screen, not with the previous level. Levels of 0.2 and 0.5
    // both give a target of 1, so going from one to the other on a full bar starts no animation.
    const bool changed = target != m_shown;
    m_level = level;
    m_off = off;
    // The same three states as stateWord(), worded to follow the title in the accessible name.
    const QString phrase = off ? QStringLiteral("not recording")
                               : (level > heard ? QStringLiteral("hearing sound") : QStringLiteral("quiet"));
    setAccessibleName(m_title + QStringLiteral(": ") + phrase);
    if (changed && isVisible() && mayAnimate(this)) {
        m_animation.stop();
        // Starting from the drawn fraction lets a level that arrives in the middle of a move carry
        // on from there without a jump.
        m_animation.setStartValue(m_shown);
        m_animation.setEndValue(target);
        m_animation.start();
    } else {
        m_shown = target;
    }
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    const QColor secondary = ViewStyle::secondary(this);
    Symbols::paint(p, QRectF(2, (h - 14) / 2, 14, 14), m_symbol, m_off ? secondary : ViewStyle::green());
    p.setFont(ViewStyle::body());
    p.setPen(ViewStyle::primary(this));
    // At a width of 500 the title column is 170, the bar starts at 208 and is 192 long, which
    // leaves a gap of 10 and the 90 for the state word.
    const int column = titleColumn(width());
    const QRectF title(iconWidth + gap, 0, column, h);
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(m_title, Qt::ElideRight, column));
    const qreal barX = title.right() + gap;
    // Below a width of 186 nothing is left for the bar, and the limit stops its length from
    // turning negative.
    const qreal barWidth = std::max<qreal>(0, width() - barX - gap - wordWidth);
    const QRectF track(barX, (h - 8) / 2, barWidth, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::withAlpha(secondary, 0.15));
    p.drawRoundedRect(track, 4, 4);
    // The rule of fillWidth(), applied to the animated fraction. The drawing call below also caps
    // the result at the track's length, or at 4 when the track is shorter than that.
    const double fill = std::max(4.0, m_shown >= 1 ? barWidth : barWidth * m_shown);
    p.setBrush(m_off ? ViewStyle::withAlpha(secondary, 0.3) : ViewStyle::green());
    p.drawRoundedRect(QRectF(barX, track.top(), std::min<double>(fill, std::max<qreal>(barWidth, 4)), 8), 4,
                      4);
    p.setFont(ViewStyle::caption());
    p.setPen(secondary);
    p.drawText(QRectF(width() - wordWidth, 0, wordWidth, h), Qt::AlignVCenter | Qt::AlignRight, stateWord());
}

// Builds the card from top to bottom, then connects it, and calls refresh() last because that
// writes to nearly all the widgets made here.
LiveRecordingCard::LiveRecordingCard(MeetingsWindowContext& context, const QString& meetingId,
                                     QWidget* parent)
    : QWidget(parent), m_context(context), m_meetingId(meetingId) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Panel(Panel::Fill::secondary, 0.08, 14, this);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // On a narrow card the stop button goes under the title rather than past the edge.
    auto* header = new EndRow(8);
    auto* lead = new QHBoxLayout;
    lead->setSpacing(8);
    auto* dot = new QWidget(panel);
    dot->setFixedSize(9, 9);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(ViewStyle::red().name()));
    lead->addWidget(dot);
    auto* recording = new QLabel(tr("Recording"), panel);
    recording->setFont(ViewStyle::headline());
    lead->addWidget(recording);
    QFont mono = ViewStyle::monospacedCaption();
    mono.setPixelSize(13);
    m_elapsed = secondaryLabel(elapsedText(0), mono, panel);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    lead->addWidget(m_elapsed);
    lead->addStretch();
    header->addLayout(lead);
    m_stop = symbolButton(tr("Stop and write notes"), QStringLiteral("stop.fill"), panel);
    setSymbol(m_stop, QStringLiteral("stop.fill"), Qt::white);
    m_stop->setObjectName(QStringLiteral("stopRecording"));
    // The red deep enough for its white title to read.
    const QColor stopRed = Talv::underWhite(ViewStyle::red());
    // The disabled colour is written with HexArgb because the default name() leaves out the alpha,
    // which would make the faded red look the same as the enabled one.
    m_stop->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                         "padding: 4px 10px; } QPushButton:disabled { background: %2; }")
                              .arg(stopRed.name(), ViewStyle::withAlpha(stopRed, 0.4).name(QColor::HexArgb)));
    header->addWidget(m_stop);
    column->addLayout(header);

    m_mic = new LevelMeter(tr("You"), QStringLiteral("mic.fill"), panel);
    m_call = new LevelMeter(tr("The call"), QStringLiteral("speaker.wave.2.fill"), panel);
    column->addWidget(m_mic);
    column->addWidget(m_call);

    m_warning = new Panel(Panel::Fill::orange, 0.10, 10, panel);
    auto* warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(10, 10, 10, 10);
    warning->setSpacing(8);
    auto* triangle =
        new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), {}, ViewStyle::callout(), m_warning);
    triangle->setColor(QColor(0xFF, 0x95, 0x00));
    warning->addWidget(triangle, 0, Qt::AlignTop);
    m_warningText = new QLabel(m_warning);
    m_warningText->setFont(ViewStyle::callout());
    m_warningText->setWordWrap(true);
    // Plain text keeps a warning that contains markup characters from being rendered as rich text.
    m_warningText->setTextFormat(Qt::PlainText);
    warning->addWidget(m_warningText, 1, Qt::AlignTop);
    m_openSettings = new QPushButton(tr("Open Settings"), m_warning);
    m_openSettings->setFont(ViewStyle::callout());
    warning->addWidget(m_openSettings, 0, Qt::AlignTop);
    column->addWidget(m_warning);

    // Decided once, when the card is built. Without a controller or live notes m_transcript stays
    // null, so callers of transcript() have to check it.
    if (m_context.controller && m_context.liveNotes()) {
        m_transcript = new LiveTranscript(*m_context.controller, panel);
        column->addWidget(m_transcript);
    }

    auto* templates = new QHBoxLayout;
    templates->setSpacing(8);
    QLabel* notesAs = secondaryLabel(tr("Notes as"), ViewStyle::callout(), panel);
    templates->addWidget(notesAs);
    m_template = new QComboBox(panel);
    // The label names the choice for a screen reader, which otherwise hears only the value.
    notesAs->setBuddy(m_template);
    m_template->setObjectName(QStringLiteral("liveTemplate"));
    // Items are added in the order of allCases(), which refresh() relies on to find the current
    // one by index. Each item also carries its raw value, which the selection handler turns back
    // into a template.
    for (MeetingTemplate kind : MeetingTemplates::allCases())
        m_template->addItem(QIcon(Symbols::pixmap(MeetingsWindowText::templateSymbol(kind), 14,
                                                  ViewStyle::primary(this), devicePixelRatioF())),
                            MeetingTemplates::label(kind), MeetingTemplates::toRaw(kind));
    m_template->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    templates->addWidget(m_template);
    m_description = secondaryLabel({}, ViewStyle::caption(), panel);
    m_description->setWordWrap(true);
    templates->addWidget(m_description, 1);
    column->addLayout(templates);

    auto* footer = secondaryLabel(
        tr("Your mic and the call are recorded as separate tracks; other voices are told apart afterwards. "
           "Other sound this computer plays may be recorded too. Nothing joins the call."),
        ViewStyle::caption(), panel);
    footer->setWordWrap(true);
    column->addWidget(footer);

    connect(m_stop, &QPushButton::clicked, this, [this] {
        // Only the recording this card shows may be stopped; a stale card never starts one.
        if (showsCurrent() && m_context.toggleMeeting) m_context.toggleMeeting();
    });
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        if (m_context.openSettings) m_context.openSettings(QString::fromLatin1(screenCaptureLink));
    });
    // The activated signal comes only from a choice by the user. The setCurrentIndex() call in
    // refresh() doesn't emit it, so showing the controller's template never writes it back.
    connect(m_template, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const auto kind = MeetingTemplates::fromRaw(m_template->itemData(index).toString());
        if (kind && m_context.controller) m_context.controller->setTemplate(*kind);
        refresh();
    });
    if (MeetingController* controller = m_context.controller) {
        connect(controller, &MeetingController::statusChanged, this, &LiveRecordingCard::refresh);
        connect(controller, &MeetingController::currentChanged, this, &LiveRecordingCard::refresh);
    }
    // The elapsed time changes without any signal from the controller, so a timer brings it up to
    // date.
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &LiveRecordingCard::refresh);
    m_clock.start();
    refresh();
}

QString LiveRecordingCard::elapsedText(qint64 seconds) {
    // Seconds are padded to two digits and minutes run on past an hour: 65 gives 1:05 and 3725
    // gives 62:05.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString LiveRecordingCard::description(MeetingTemplate kind) {
    switch (kind) {
    case MeetingTemplate::general:
        return QStringLiteral("Summary, decisions, who said what, action items");
    case MeetingTemplate::sales:
        return QStringLiteral("Needs, objections, budget and timeline, next steps");
    case MeetingTemplate::interview:
        return QStringLiteral("Background, strengths, concerns, recommendation");
    case MeetingTemplate::oneOnOne:
        return QStringLiteral("Wins, blockers, feedback, goals");
    case MeetingTemplate::standup:
        return QStringLiteral("Done, doing and blocked, by person");
    case MeetingTemplate::lecture:
        return QStringLiteral("Key concepts, detailed notes, likely exam questions");
    }
    // Reached only by a value outside the cases above; the card then shows no description.
    return {};
}

bool LiveRecordingCard::showsCurrent() const {
    // Without a controller no recording is current, so the stop button stays disabled and the time
    // stays at 0:00.
    if (!m_context.controller) return false;
    const auto current = m_context.controller->current();
    return current && current->id == m_meetingId;
}

void LiveRecordingCard::refresh() {
    MeetingController* controller = m_context.controller;
    const MeetingController::Status status = controller ? controller->status() : MeetingController::Status{};
    qint64 elapsed = 0;
    // The time stays at zero when another meeting or none is current, or when no start is known. A
    // start later than now() would give a negative count, which is raised to zero as well.
    if (controller && showsCurrent())
        if (const auto started = controller->startedAt())
            elapsed = std::max<qint64>(0, started->secsTo(m_context.now()));
    m_elapsed->setText(elapsedText(elapsed));
    m_stop->setEnabled(showsCurrent());
    m_stop->setToolTip(showsCurrent() ? QString() : tr("This recording is no longer running"));

    // A track that isn't captured gets level 0, so its last level doesn't stay on the bar.
    m_mic->setLevel(status.capturingMic ? status.micLevel : 0, !status.capturingMic);
    // Only the first source is named, in brackets after the title; with no sources the plain title
    // returns.
    m_call->setTitle(status.sources.isEmpty() ? tr("The call")
                                              : tr("The call (") + status.sources.first() + QLatin1Char(')'));
    m_call->setLevel(status.capturingCall ? status.callLevel : 0, !status.capturingCall);
    m_warning->setVisible(status.warning.has_value());
    m_warningText->setText(status.warning.value_or(QString()));
    // The button sits inside the warning panel, so it appears only when there is a warning and the
    // call isn't being captured.
    m_openSettings->setVisible(!status.capturingCall);

    const std::optional<Meeting> current = controller ? controller->current() : std::nullopt;
    // With no current meeting, or one without a template, the picker shows the general template.
    const MeetingTemplate kind =
        current && current->templateKind ? *current->templateKind : MeetingTemplate::general;
    // This index is right only while the picker is filled from the same allCases() list in the
    // same order.
    m_template->setCurrentIndex(int(MeetingTemplates::allCases().indexOf(kind)));
    m_description->setText(description(kind));
}

} // namespace talvoren
