/*
 * Drives the indicator's life on screen: it fills the model from the settings, places the panel,
 * fades it in and out and hides it after a delay. showRecording() and success() set the model
 * first and then call present(); hide() fades out and only at the end clears the phase and emits
 * hidden(). Timed work goes through one PillTimers service, with the pending hide, mouse check and
 * fade step each held as an id to cancel. While a recording shows its chip, a repeating check lets
 * the panel take the mouse only near that chip.
 */
#include "indicator/PillController.h"

#include "indicator/PillPanel.h"
#include "indicator/PillView.h"
#include "indicator/WriteInChip.h"
#include "platform/Folders.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "settings/Languages.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace talvoren {

namespace {

QString rectText(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString pointText(const QPointF& p) {
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// Flushed line by line, so the output appears at once even when stdout is a pipe.
void printLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// "Chinese (Simplified)" becomes "Chinese"; a name without " (" is returned whole.
QString beforeParenthesis(const QString& name) {
    const qsizetype cut = name.indexOf(QStringLiteral(" ("));
    return cut < 0 ? name : name.left(cut);
}

} // namespace

PillController::PillController(QObject* parent)
    : PillController(
          Services{
              &AppSettings::shared(), &ScreenReader::system(), &MotionSettings::system(), nullptr, {}, {}},
          parent) {}

PillController::PillController(const Services& services, QObject* parent)
    : QObject(parent), m_services(services) {
    // Timers passed in are not owned: the model's clock and the destructor use them, so they must
    // outlive the controller.
    if (!m_services.timers) {
        m_ownTimers = std::make_unique<QtPillTimers>();
        m_services.timers = m_ownTimers.get();
    }
    PillTimers* timers = m_services.timers;
    m_model = std::make_unique<PillModel>([timers] { return timers->now(); });
    m_panel = std::make_unique<PillPanel>(*m_model, *m_services.motion);
    m_panel->resize(panelWidth, panelHeight);
    QPointer<PillController> self(this);
    m_model->onChipTap = [self] {
        if (self) self->cycleWriteIn();
    };
}

// Cancels the three callbacks that may still be pending. They also hold a QPointer, so one that
// ran late would find a null controller.
PillController::~PillController() {
    PillTimers& timers = *m_services.timers;
    if (m_hideWork) timers.cancel(*m_hideWork);
    if (m_mouseTimer) timers.cancel(*m_mouseTimer);
    if (m_fade.step) timers.cancel(*m_fade.step);
}

void PillController::showRecording(DictationMode mode, bool locked, const std::optional<QRectF>& anchor) {
    AppSettings& settings = *m_services.settings;
    m_model->setCaptionsOn(settings.showCaptions());
    // The caret anchor is used only with the caret position, captions off and a style other than
    // island; otherwise it is dropped and the panel is placed without one. The anchor and style
    // must be set before present(), since origin() reads both.
    const bool screenPlacement = settings.indicatorPosition() != IndicatorPosition::caret ||
                                 settings.showCaptions() ||
                                 settings.indicatorStyle() == IndicatorStyle::island;
    m_anchor = screenPlacement ? std::nullopt : anchor;
    m_model->setAnchoredLeading(m_anchor.has_value());
    m_model->setStyle(settings.indicatorStyle());
    m_model->setTheme(settings.indicatorTheme());
    m_model->setScale(settings.indicatorScale());
    m_model->resetForRecording();
    m_model->setMode(mode);
    m_model->setLocked(locked);
    m_model->setStartedAt(m_services.timers->now());
    // The chip is offered when there is something to switch: two or more spoken languages, or an
    // output language already set. No value means no chip, while an empty string means a chip that
    // reads "As spoken".
    const bool chip = mode == DictationMode::dictation &&
                      (settings.spokenLanguages().size() > 1 || !settings.outputLanguage().isEmpty());
    m_model->setWriteIn(chip ? std::optional<QString>(settings.outputLanguage()) : std::nullopt);
    m_model->setPhase(PillModel::Phase::recording());
    present();
    watchMouse();
    switch (mode) {
    case DictationMode::dictation:
        announce(QStringLiteral("Listening"));
        break;
    case DictationMode::command:
        announce(QStringLiteral("Command: listening"));
        break;
    case DictationMode::ask:
        announce(QStringLiteral("Ask: listening"));
        break;
    }
}

// Cancels a pending hide, then brings the panel up from whatever state it is in, including halfway
// through a fade-out.
void PillController::present() {
    if (m_hideWork) m_services.timers->cancel(*m_hideWork);
    m_hideWork.reset();
    // Makes the completion of an earlier hide() stale, since it compares the number it captured
    // with this one.
    ++m_generation;
    const bool visible = m_panel->isVisible();
    // A panel more than half opaque stays where it is, so going from recording to done does not
    // make it jump. A hidden or mostly faded one can move to its new place.
    if (!visible || m_panel->alpha() <= 0.5) m_panel->move(origin());
    if (!visible) m_panel->setAlpha(0);
    m_panel->orderFront();
    fadeTo(1, fadeInSeconds, {});
}

// Stores the new id without cancelling an old one, so call it after present(), which clears
// m_hideWork.
void PillController::scheduleHide(double seconds) {
    QPointer<PillController> self(this);
    m_hideWork = m_services.timers->after(seconds, [self] {
        if (!self) return;
        // This timer has already fired; clearing its id first keeps hide() from cancelling it.
        self->m_hideWork.reset();
        self->hide();
    });
}

void PillController::success(const QString& text, const std::optional<QString>& typed) {
    // The typed words are kept only with captions on. They also decide the stay below: 2.6 seconds
    // when there is text to read, 0.9 for the bare confirmation.
    if (m_model->captionsOn())
        m_model->setFinalText(typed ? std::optional<QString>(typed->trimmed()) : std::nullopt);
    else
        m_model->setFinalText(std::nullopt);
    m_model->setPhase(PillModel::Phase::done(text));
    present();
    announce(QStringLiteral("Typed: ") + text);
    scheduleHide(m_model->finalText() ? 2.6 : 0.9);
}

void PillController::hide() {
    if (m_mouseTimer) m_services.timers->cancel(*m_mouseTimer);
    m_mouseTimer.reset();
    // The last mouse check may have left the panel taking clicks, and no further check runs during
    // the fade-out.
    m_panel->setIgnoresMouse(true);
    if (m_hideWork) m_services.timers->cancel(*m_hideWork);
    m_hideWork.reset();
    // The phase and anchor are left alone until the fade ends, so the drawing stays while it
    // disappears. If present() or another hide() comes first, the number no longer matches and the
    // completion does nothing.
    const int generation = ++m_generation;
    QPointer<PillController> self(this);
    fadeTo(0, fadeOutSeconds, [self, generation] {
        if (!self || self->m_generation != generation) return;
        self->m_panel->orderOut();
        self->m_model->setPhase(PillModel::Phase::hidden());
        self->m_anchor.reset();
        Q_EMIT self->hidden();
    });
}

// Without a screen reader service the text is dropped silently, and so it is in
// announceProgress().
void PillController::announce(const QString& text) {
    // The screen reader says it only when one runs, which it knows better than any check here.
    if (m_services.screenReader) m_services.screenReader->announce(text);
}

void PillController::announceProgress(const QString& text) {
    if (m_services.screenReader) m_services.screenReader->announceProgress(text);
}

double PillController::alpha() const {
    return m_panel->isVisible() ? m_panel->alpha() : 0.0;
}

bool PillController::ignoresMouse() const {
    return m_panel->ignoresMouse();
}

// The setting is written first and read back into the model, so the chip shows what is stored.
void PillController::cycleWriteIn() {
    AppSettings& settings = *m_services.settings;
    settings.setOutputLanguage(Languages::next(settings.outputLanguage(), settings.spokenLanguages()));
    m_model->setWriteIn(settings.outputLanguage());
}

// Cancels the running chain before starting a new one, so repeated recordings do not leave several
// checks running side by side. The first check is immediate.
void PillController::watchMouse() {
    if (m_mouseTimer) m_services.timers->cancel(*m_mouseTimer);
    m_mouseTimer.reset();
    checkMouse();
}

// Re-arms itself every 0.08 s until hide() cancels it.
void PillController::checkMouse() {
    const PillModel& model = *m_model;
    bool ignore = true;
    if (model.phase().is(PillModel::Phase::Kind::recording) && model.writeIn() &&
        model.chipFrame.width() > 0) {
        // chipFrame is relative to the panel, the cursor to the desktop. A chip at (100, 10) sized
        // 60 by 20 in a panel at (500, 800) becomes (600, 810), then grows to (596, 806) sized 68
        // by 28, so the panel is ready just before the cursor reaches the chip.
        const QRectF chip = model.chipFrame.translated(m_panel->pos()).adjusted(-4, -4, 4, 4);
        const QPoint cursor = m_services.cursor ? m_services.cursor() : QCursor::pos();
        ignore = !chip.contains(QPointF(cursor));
    }
    m_panel->setIgnoresMouse(ignore);
    QPointer<PillController> self(this);
    m_mouseTimer = m_services.timers->after(mouseCheckSeconds, [self] {
        if (!self) return;
        self->m_mouseTimer.reset();
        self->checkMouse();
    });
}

QList<PillPlacement::Screen> PillController::screens() const {
    if (m_services.screens) return m_services.screens();
    QList<PillPlacement::Screen> list;
    QList<QScreen*> all = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen goes to the front of the list; without one the order stays as Qt gives
    // it.
    if (primary) {
        all.removeAll(primary);
        all.prepend(primary);
    }
    for (QScreen* screen : all)
        list.append({QRectF(screen->geometry()), QRectF(screen->availableGeometry()), 0});
    return list;
}

QPoint PillController::origin() {
    const QPoint cursor = m_services.cursor ? m_services.cursor() : QCursor::pos();
    const std::optional<PillPlacement::Result> placed = PillPlacement::origin(
        m_anchor, screens(), QPointF(cursor), m_model->style(), QSizeF(m_panel->size()));
    // With no placement the panel stays put. A placement may also carry a top inset, which is
    // stored in the model here, so this method does more than compute a point.
    if (!placed) return m_panel->pos();
    if (placed->topInset) m_model->setTopInset(*placed->topInset);
    return placed->topLeft.toPoint();
}

// The fade runs on the indicator's timers, so a test clock drives it like the real one.
void PillController::fadeTo(double target, double seconds, std::function<void()> completion) {
    // A running fade is replaced and its completion dropped uncalled. The new one starts from the
    // current alpha, so reversing halfway shows no jump.
    if (m_fade.step) m_services.timers->cancel(*m_fade.step);
    m_fade = Fade{m_panel->alpha(),      target,      m_services.timers->now(), seconds,
                  std::move(completion), std::nullopt};
    fadeStep();
}

void PillController::fadeStep() {
    // Cleared because the step that led here has fired; its id must not be cancelled later.
    m_fade.step.reset();
    const double elapsed = m_fade.start.msecsTo(m_services.timers->now()) / 1000.0;
    // Progress comes from the clock and not from counting steps, so a late tick catches up. The
    // clamp covers a clock that steps back, and a length of zero finishes at once. A quarter of
    // the way, u = 0.25 eases to 0.0625 * 2.5 = 0.156.
    const double u = m_fade.seconds > 0 ? std::clamp(elapsed / m_fade.seconds, 0.0, 1.0) : 1.0;
    // The platform's default ease-in-out.
    const double eased = u * u * (3 - 2 * u);
    m_panel->setAlpha(m_fade.from + (m_fade.to - m_fade.from) * eased);
    if (u >= 1) {
        // Moved to a local before the call, because the completion can lead to a new fadeTo()
        // through a slot on hidden(), and that overwrites m_fade.
        std::function<void()> completion = std::move(m_fade.completion);
        m_fade.completion = {};
        if (completion) completion();
        return;
    }
    QPointer<PillController> self(this);
    m_fade.step = m_services.timers->after(1.0 / 60.0, [self] {
        if (self) self->fadeStep();
    });
}

// Prints where the chip is, what lies under its centre and what three taps do, then tries to save
// a picture of the area.
void PillController::chipCheck() {
    const PillModel& model = *m_model;
    const QRectF chip = model.chipFrame;
    const QPointF panelOrigin(m_panel->pos());
    const QPointF centre = panelOrigin + chip.center();
    printLine(QStringLiteral("chip label: ") +
              (model.writeIn() ? PillModel::chipLabel(*model.writeIn()) : QStringLiteral("hidden")) +
              QStringLiteral(" · frame in bar ") + rectText(chip) + QStringLiteral(" · on screen ") +
              pointText(centre));

    // childAt() takes panel coordinates, so the chip's centre is used without the panel's
    // position.
    QWidget* hit = m_panel->childAt(chip.center().toPoint());
    printLine(QStringLiteral("a click there reaches: ") +
              (hit ? QString::fromLatin1(hit->metaObject()->className()).section(QStringLiteral("::"), -1)
                   : QStringLiteral("nothing")));

    AppSettings& settings = *m_services.settings;
    // The taps below go through the real callback and change the stored setting, so the old value
    // is kept and put back after the loop.
    const QString remembered = settings.outputLanguage();
    for (int i = 0; i < 3; ++i) {
        if (m_model->onChipTap) m_model->onChipTap();
        const std::optional<QString> writeIn = m_model->writeIn();
        printLine(QStringLiteral("after a click: ") +
                  (writeIn && !writeIn->isEmpty() ? QStringLiteral("→ ") + beforeParenthesis(*writeIn)
                                                  : QStringLiteral("As spoken")));
    }
    settings.setOutputLanguage(remembered);

    // The region around the chip, grabbed in-process into a private file of our own.
    const QRect region = QRectF(panelOrigin.x() + chip.left() - 160, panelOrigin.y() + chip.top() - 20,
                                chip.width() + 320, chip.height() + 90)
                             .toRect();
    const QString path = Folders::createPrivateTempFile(
        QStringLiteral("talvoren-chip-%1.png").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QScreen* screen = QGuiApplication::screenAt(region.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    bool saved = false;
    if (!path.isEmpty() && screen) {
        // With window 0, grabWindow() counts from the screen's corner: a region at (2000, 50) on a
        // screen starting at (1920, 0) is grabbed from (80, 50).
        const QPoint local = region.topLeft() - screen->geometry().topLeft();
        const QPixmap shot = screen->grabWindow(0, local.x(), local.y(), region.width(), region.height());
        QFile file(path);
        saved = !shot.isNull() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                shot.save(&file, "PNG");
    }
    if (saved) {
        printLine(QStringLiteral("screenshot: ") + path);
    } else {
        // A failed grab, open or save must not leave the temporary file behind.
        if (!path.isEmpty()) QFile::remove(path);
        printLine(QStringLiteral("screenshot: not taken"));
    }
}

} // namespace talvoren
