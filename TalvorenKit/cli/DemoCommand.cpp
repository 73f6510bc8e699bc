/*
 * Plays a scripted dictation on the pill, from recording through processing to success, then quits
 * the application. One repeating timer drives it all: each tick measures the seconds since the
 * start, compares them with fixed marks and moves the stage on. Until second 11 the ticks also
 * feed a computed sound level and a growing caption to the model. Because stages change by
 * comparison, late ticks delay a step but skip none.
 */
#include "cli/CLI.h"

#include "indicator/PillController.h"
#include "indicator/PillTimers.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace talvoren::CLI {

namespace {

enum class Stage { notShown, listening, listeningAfterCheck, processing, done };

const QString sentence = QStringLiteral("so I was thinking we could meet on Wednesday and send the deck");

// Tests run the scripted take faster; the real demo runs at the wall clock's pace.
double demoSpeed() {
    bool ok = false;
    const double speed = qEnvironmentVariable("TALVOREN_DEMO_SPEED").toDouble(&ok);
    return ok && speed > 0 && speed <= 100 ? speed : 1.0;
}

} // namespace

int runDemo() {
    // Declared before the controller, which is handed a raw pointer to it, so it is destroyed
    // after the controller.
    auto timers = std::make_unique<QtPillTimers>(demoSpeed());
    const double speed = demoSpeed();
    PillController::Services services{
        &AppSettings::shared(), &ScreenReader::system(), &MotionSettings::system(), timers.get(), {}, {}};
    PillController controller(services);
    const QDateTime start = timers->now();
    const bool chipCheck = arguments().contains(QStringLiteral("--chip-check"));
    const QStringList words = sentence.split(QLatin1Char(' '));
    Stage stage = Stage::notShown;

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    // At speed 1 a tick comes every 43 ms; at 100, lround(0.43) gives 0 and the floor of 1 keeps
    // the timer from firing without pause.
    timer.setInterval(std::max(1, static_cast<int>(std::lround(43 / speed))));
    QObject::connect(&timer, &QTimer::timeout, &controller, [&] {
        const double t = start.msecsTo(timers->now()) / 1000.0;
        PillModel& model = controller.model();
        if (stage == Stage::notShown) {
            controller.showRecording(DictationMode::dictation, false, std::nullopt);
            stage = Stage::listening;
            // The pill is laid out and shown before anything is checked on it.
            return;
        }
        // However late the ticks come on a busy machine, the check asked for is made before the
        // take moves on.
        if (chipCheck && stage == Stage::listening && t > 4) {
            stage = Stage::listeningAfterCheck;
            controller.chipCheck();
        }
        // From here on sound and caption stand still, and success and exit wait for their own
        // marks.
        if (t >= 11) {
            switch (stage) {
            case Stage::listening:
            case Stage::listeningAfterCheck:
                model.setPhase(PillModel::Phase::processing(QStringLiteral("Polishing…")));
                controller.present();
                stage = Stage::processing;
                break;
            case Stage::processing:
                if (t > 12) {
                    controller.success(QStringLiteral("12 words"), std::nullopt);
                    stage = Stage::done;
                }
                break;
            case Stage::done:
                if (t > 13.5) {
                    timer.stop();
                    print(QStringLiteral("demo done"));
                    QApplication::exit(0);
                }
                break;
            case Stage::notShown:
                break;
            }
            return;
        }
        // A slow swell between 0.2 and 1 times the positive half of a faster wave, so the level
        // stays within 0 to 1.
        const float level =
            static_cast<float>((std::sin(1.3 * t) * 0.4 + 0.6) * std::max(std::sin(9 * t), 0.0));
        model.push(level);
        model.meter().targetBands = {level * 0.9f, level * 0.7f,
                                     static_cast<float>(std::max(std::sin(23 * t), 0.0)) * level};
        if (t > 2) {
            const int n = std::min(static_cast<int>((t - 2) * 4), static_cast<int>(words.size()));
            const QString caption = QStringList(words.mid(0, n)).join(QLatin1Char(' '));
            if (caption != model.liveText()) model.setLiveText(caption);
        }
    });
    timer.start();
    // The loop ends from inside a tick; should it return otherwise, the demo still ends well.
    QApplication::exec();
    return 0;
}

} // namespace talvoren::CLI
