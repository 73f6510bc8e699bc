#include "meetings-window/MeetingsWindowKit.h"

#include "cleanup/Chat.h"
#include "commitments/CommitmentsView.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/AppNotifications.h"
#include "platform/Preferences.h"
#include "platform/SystemPermissions.h"
#include "platform/UserNotifications.h"
#include "settings/AppSettings.h"
#include "settings/DateStyle.h"
#include "settings/ModelCredit.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

namespace talvoren {

MeetingsWindowContext MeetingsWindowContext::app() {
    MeetingsWindowContext context(MeetingStore::shared());
    context.controller = &MeetingController::shared();
    context.settings = [] { return MeetingSettings::from(AppSettings::shared()); };
    context.liveNotes = [] { return AppSettings::shared().liveMeetingNotes(); };
    context.modelCredit = [] { return ModelCredit::configured(AppSettings::shared()); };
    context.process = [](const QString& id) {
        const MeetingProcessor::Context processing{MeetingStore::shared(), VoiceStore::shared(),
                                                   &UserNotifications::system(),
                                                   MeetingSettings::from(AppSettings::shared())};
        MeetingProcessor::process(id, true, true, processing);
    };
    context.learnVoice = [](const QString& name, const std::optional<VoicePrint>& print) {
        VoiceStore::shared().learn(name, print, AppSettings::shared().rememberVoices());
    };
    context.toggleMeeting = [] { Q_EMIT AppNotifications::shared().toggleMeeting(); };
    context.exportPath = [](QWidget* parent, const QString& proposed) {
        QFileDialog dialog(parent, QObject::tr("Export Markdown"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QObject::tr("Markdown (*.md)"));
        dialog.setDefaultSuffix(QStringLiteral("md"));
        dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };
    context.commitments = [](std::function<void(const QString&)> open, QWidget* parent) -> QWidget* {
        // The ticks live in the user's preferences; the window keeps its own handle.
        static Preferences* preferences = PreferencesDomains::standard().release();
        return new CommitmentsView(MeetingStore::shared(), *preferences, {}, std::move(open), parent);
    };
    context.openSettings = [](const QString& link) { SystemPermissions::system().openSettings(link); };
    context.locale = DateStyle::userLocale();
    return context;
}

namespace MeetingsWindowText {

QString completeDateTime(const QDateTime& date, const QLocale& locale) {
    const QDateTime local = date.toLocalTime();
    return DateStyle::complete(local.date(), locale) + QStringLiteral(" at ") +
           DateStyle::shortTime(local.time(), locale);
}

QString exportMarkdown(const Meeting& meeting, const QLocale& locale) {
    return QStringLiteral("# ") + meeting.title + QStringLiteral("\n\n_") +
           completeDateTime(meeting.date, locale) + QStringLiteral("_\n\n") + meeting.notes +
           QStringLiteral("\n\n## Transcript\n\n") + meeting.cleanTranscript.value_or(meeting.transcript) +
           QLatin1Char('\n');
}

QString exportName(const Meeting& meeting) {
    QString name = meeting.title;
    return name.replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".md");
}

QString templateSymbol(MeetingTemplate kind) {
    switch (kind) {
    case MeetingTemplate::general:
        return QStringLiteral("doc.text");
    case MeetingTemplate::sales:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case MeetingTemplate::interview:
        return QStringLiteral("person.text.rectangle");
    case MeetingTemplate::oneOnOne:
        return QStringLiteral("person.2");
    case MeetingTemplate::standup:
        return QStringLiteral("figure.stand");
    case MeetingTemplate::lecture:
        return QStringLiteral("graduationcap");
    }
    return QStringLiteral("doc.text");
}

} // namespace MeetingsWindowText

QString describeError(const std::exception& error) {
    if (const auto* knowledge = dynamic_cast<const KnowledgeError*>(&error)) return knowledge->message();
    return Cleanup::describe(error);
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_label(new QLabel(text, this)), m_symbol(symbol) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_label->setFont(font);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);
    restyle();
}

void SymbolLabel::setText(const QString& text) {
    m_label->setText(text);
}
QString SymbolLabel::text() const {
    return m_label->text();
}
void SymbolLabel::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    restyle();
}
void SymbolLabel::setColor(std::optional<QColor> color) {
    m_color = color;
    restyle();
}
void SymbolLabel::setPrimary(bool primary) {
    m_primary = primary;
    restyle();
}

void SymbolLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void SymbolLabel::restyle() {
    const QColor color = m_color.value_or(m_primary ? ViewStyle::primary(this) : ViewStyle::secondary(this));
    const int size = QFontMetrics(m_label->font()).height();
    m_icon->setVisible(!m_symbol.isEmpty());
    m_icon->setPixmap(Symbols::pixmap(m_symbol, size, color, devicePixelRatioF()));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color);
    m_label->setPalette(palette);
}

Panel::Panel(Fill fill, qreal opacity, qreal radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_opacity(opacity), m_radius(radius) {}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = m_fill == Fill::secondary ? ViewStyle::secondary(this)
                   : m_fill == Fill::accent  ? ViewStyle::accent(this)
                                             : Talv::systemOrange();
    p.setPen(Qt::NoPen);
    p.setBrush(ViewStyle::withAlpha(color, m_opacity));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

ModelBadge::ModelBadge(const QString& credit, const std::optional<QString>& extra, QWidget* parent)
    : QWidget(parent), m_text(extra ? credit + ModelCredit::separator + *extra : credit) {
    setFont(ViewStyle::caption());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(m_text);
}

QSize ModelBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 12 + 14, metrics.height() + 6};
}

void ModelBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ViewStyle::secondary(this, 0.3), 1));
    p.setBrush(ViewStyle::secondary(this, 0.08));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const qreal icon = QFontMetrics(font()).height() - 2;
    Symbols::paint(p, QRectF(6, (height() - icon) / 2, icon, icon), QStringLiteral("sparkles"),
                   ViewStyle::secondary(this));
    p.setPen(ViewStyle::secondary(this));
    p.setFont(font());
    p.drawText(r.adjusted(6 + icon + 3, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

namespace {

// Three quarters of a ring turning while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        m_frames.setInterval(80);
        connect(&m_frames, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_frames.start(); }
    void hideEvent(QHideEvent*) override { m_frames.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ViewStyle::secondary(this), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_frames;
    int m_angle = 0;
};

} // namespace

QPushButton* symbolButton(const QString& text, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    setSymbol(button, symbol);
    return button;
}

void setSymbol(QPushButton* button, const QString& symbol, std::optional<QColor> color) {
    const int size = 14;
    button->setIcon(QIcon(Symbols::pixmap(symbol, size, color.value_or(ViewStyle::primary(button)),
                                          button->devicePixelRatioF())));
    button->setIconSize(QSize(size, size));
}

QWidget* spinner(QWidget* parent) {
    return new Spinner(parent);
}

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    ViewStyle::setSecondary(label);
    return label;
}

} // namespace talvoren
