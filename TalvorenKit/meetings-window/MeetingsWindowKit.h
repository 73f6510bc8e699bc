#pragma once

#include "knowledge/Knowledge.h"
#include "meetings/Meeting.h"
#include "meetings/MeetingSettings.h"
#include "platform/Async.h"
#include "ui/ModelBadge.h"
#include "ui/WrappingLabel.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QtConcurrent>

#include <functional>
#include <optional>
#include <variant>

namespace talvoren {

class AppSettings;
class MeetingController;
class MeetingStore;

// What the meetings window's views read and call besides their own state: the app's shared
// objects, or a test's own.
struct MeetingsWindowContext {
    explicit MeetingsWindowContext(MeetingStore& meetings) : store(meetings) {}

    MeetingStore& store;
    // The controller of the running recording; none leaves the live card without levels or lines.
    MeetingController* controller = nullptr;
    // Read on the main thread, handed to the work off it.
    std::function<MeetingSettings()> settings = [] { return MeetingSettings{}; };
    std::function<bool()> liveNotes = [] { return true; };
    // The credit of the model that would answer now; none when none can.
    std::function<std::optional<QString>()> modelCredit = [] { return std::nullopt; };
    // The whole after-meeting processing of a stored meeting again. Blocking, off the main thread.
    std::function<void(const QString& id)> process;
    // Remembers a speaker named by the user.
    std::function<void(const QString& name, const std::optional<VoicePrint>& print)> learnVoice;
    // Asks the app to start or stop a recording ("Talvoren.toggleMeeting").
    std::function<void()> toggleMeeting;
    // Where an export goes: the save dialog's choice, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& proposedName)> exportPath;
    // The commitments page; `open` shows a meeting in the hosting screen. None: a plain note.
    std::function<QWidget*(std::function<void(const QString& id)> open, QWidget* parent)> commitments;
    // Opens a System Settings link (the screen-recording privacy page).
    std::function<void(const QString& link)> openSettings;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);

    // The app's: shared store, controller, settings, voices and notification hub.
    static MeetingsWindowContext app();
};

namespace MeetingsWindowText {

// "Wednesday, December 16, 2026 at 10:30 AM": the complete date and the short time.
QString completeDateTime(const QDateTime& date, const QLocale& locale);
// The exported Markdown file of a meeting.
QString exportMarkdown(const Meeting& meeting, const QLocale& locale);
// The file name proposed for an export: the title with "/" as "-", then ".md".
QString exportName(const Meeting& meeting);
// The symbol of a template in menus and pickers.
QString templateSymbol(MeetingTemplate kind);

} // namespace MeetingsWindowText

// The user-facing sentence of an error thrown by the meetings work.
QString describeError(const std::exception& error);

// Runs `work` off the main thread and hands its result, or the sentence of what it threw, to
// `done` on the main thread while `context` lives.
template <typename T>
void runOffMain(QObject* context, std::function<T()> work,
                std::function<void(std::variant<T, QString>)> done) {
    QPointer<QObject> guard(context);
    Async::then(QtConcurrent::run([work = std::move(work)]() -> std::variant<T, QString> {
                    try {
                        return std::variant<T, QString>(std::in_place_index<0>, work());
                    } catch (const std::exception& error) {
                        return std::variant<T, QString>(std::in_place_index<1>, describeError(error));
                    }
                }),
                QCoreApplication::instance(),
                [guard, done = std::move(done)](const std::variant<T, QString>& r) {
                    if (guard) done(r);
                });
}

// A rounded rectangle behind its children: the secondary, accent or a fixed colour at an opacity.
class Panel : public QWidget {
public:
    enum class Fill { secondary, accent, orange };
    Panel(Fill fill, qreal opacity, qreal radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Fill m_fill;
    qreal m_opacity;
    qreal m_radius;
};

// A push button with a leading symbol drawn in the button's text colour.
QPushButton* symbolButton(const QString& text, const QString& symbol, QWidget* parent);
void setSymbol(QPushButton* button, const QString& symbol, std::optional<QColor> color = std::nullopt);
// Secondary-coloured text in a font.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent);

} // namespace talvoren
