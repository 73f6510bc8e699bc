/*
 * Connects the meetings window to the application's shared services and supplies the text and
 * small widgets its views have in common. app() fills a context with callbacks, so the views reach
 * settings, processing, dialogs and the commitments page through it and not directly. The
 * functions below it turn a meeting into an export or a symbol name and an exception into a
 * sentence, and build panels, buttons and labels in the window's colours.
 */
#include "meetings-window/MeetingsWindowKit.h"

#include "cleanup/Chat.h"
#include "commitments/CommitmentsServices.h"
#include "commitments/CommitmentsView.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/AppNotifications.h"
#include "platform/Preferences.h"
#include "platform/ScreenReader.h"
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
    // The settings are read inside the callbacks, on each call, so a change in the preferences
    // takes effect without a new context. The locale further down is read once, here, and stays as
    // it was for the life of the context.
    context.settings = [] { return MeetingSettings::from(AppSettings::shared()); };
    context.liveNotes = [] { return AppSettings::shared().liveMeetingNotes(); };
    context.modelCredit = [] { return ModelCredit::configured(AppSettings::shared()); };
    context.process = [](const QString& id) {
        MeetingProcessor::Context processing{MeetingStore::shared(), VoiceStore::shared(),
                                             &UserNotifications::system(),
                                             MeetingSettings::from(AppSettings::shared())};
        processing.screenReader = &ScreenReader::system();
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
        // An empty string tells the caller that the dialog was cancelled or returned no file, so
        // there is nothing to write.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };
    context.commitments = [](std::function<void(const QString&)> open, QWidget* parent) -> QWidget* {
        // The ticks live in the user's preferences; the window keeps its own handle.
        static Preferences* preferences = PreferencesDomains::standard().release();
        // The organiser and the agent on the models the settings choose, as on the main window.
        return new CommitmentsView(MeetingStore::shared(), *preferences,
                                   CommitmentsServices::app(AppSettings::shared()), std::move(open), parent);
    };
    context.openSettings = [](const QString& link) { SystemPermissions::system().openSettings(link); };
    context.locale = DateStyle::userLocale();
    return context;
}

namespace MeetingsWindowText {

QString completeDateTime(const QDateTime& date, const QLocale& locale) {
    // Converted before the date and the time are taken apart, so both belong to the same local
    // day: 23:30 UTC becomes 01:30 on the next day in a zone two hours ahead.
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
    // A slash would be read as a folder in the proposed path, so "Q1/Q2 plan" becomes "Q1-Q2
    // plan.md". Other characters are kept, and the stored title is not touched because the
    // replacement works on a copy.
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
    // Reached only by a value outside the enumerators; it gets the same symbol as the general
    // template.
    return QStringLiteral("doc.text");
}

} // namespace MeetingsWindowText

QString describeError(const std::exception& error) {
    // The pointer form of the cast yields null for another type of exception, which then falls
    // through to the general description.
    if (const auto* knowledge = dynamic_cast<const KnowledgeError*>(&error)) return knowledge->message();
    return Cleanup::describe(error);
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
    // The colours are looked up on every paint, so the next repaint picks up a changed palette;
    // the opacity applies to the fill alone and not to child widgets.
    p.setBrush(ViewStyle::withAlpha(color, m_opacity));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

QPushButton* symbolButton(const QString& text, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    setSymbol(button, symbol);
    return button;
}

void setSymbol(QPushButton* button, const QString& symbol, std::optional<QColor> color) {
    const int size = 14;
    // The colour is drawn into the pixmap, with the button's primary colour as the default. The
    // icon does not follow a later change of palette until this is called again.
    button->setIcon(QIcon(Symbols::pixmap(symbol, size, color.value_or(ViewStyle::primary(button)),
                                          button->devicePixelRatioF())));
    button->setIconSize(QSize(size, size));
}

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    ViewStyle::setSecondary(label);
    return label;
}

} // namespace talvoren
