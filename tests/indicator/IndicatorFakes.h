/*
 * Stands in for the indicator's outside services with fakes whose public fields a test sets and
 * reads directly. The rig joins these fakes, in-memory settings and hand-driven timers to a real
 * controller. The controller is given raw pointers and callbacks into the rig, so a rig must stay
 * at the address where it was built for as long as its controller is used.
 */
#pragma once

#include "ManualPillTimers.h"
#include "indicator/PillController.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QStringList>

#include <memory>

namespace talvoren::testing {

// The caption analysis of a user who speaks English, against a recogniser that hears English.
inline CaptionInsight englishInsight(const QString& text) {
    // Built on the first call, shared by later ones and not deleted, so the pointer handed to each
    // insight stays valid until the process ends.
    static FakeLanguageRecognizer* english = [] {
        auto* recognizer = new FakeLanguageRecognizer;
        recognizer->answer({{QStringLiteral("en"), 0.99}});
        return recognizer;
    }();
    return CaptionInsight::of(text, CaptionInsight::Languages{{QStringLiteral("en")}, QString(), english});
}

// A screen reader that records what it was asked to speak.
class RecordingScreenReader final : public ScreenReader {
public:
    bool running = false;
    QStringList spoken;
    bool isRunning() const override { return running; }
    void announce(const QString& text) override {
        if (running) spoken << text;
    }
    void announceProgress(const QString& text) override {
        if (running) progress << text;
    }
    QStringList progress;
};

struct FixedMotion final : MotionSettings {
    bool reduce = false;
    bool saving = false;
    bool reduceMotion() const override { return reduce; }
    bool lowPower() const override { return saving; }
};

// A controller over settings of its own, hand-driven timers, one 1440 × 900 screen and a
// pointer the test moves.
struct ControllerRig {
    MemoryPreferences standard;
    MemoryPreferences scratch;
    MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}}};
    RecordingScreenReader reader;
    FixedMotion motion;
    ManualPillTimers timers;
    QPoint cursor{5, 5};
    QList<PillPlacement::Screen> screens{{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 815), 0}};
    // Declared last so that it is destroyed first, while the settings, reader, motion and timers
    // it points to still exist.
    std::unique_ptr<PillController> controller;

    ControllerRig() {
        settings.setSpokenLanguages({QStringLiteral("en")});
        settings.setOutputLanguage(QString());
        settings.setShowCaptions(false);
        settings.setIndicatorPosition(IndicatorPosition::caret);
        settings.setIndicatorStyle(IndicatorStyle::halo);
        // The two lambdas read the fields when called, so a test can move the pointer or change
        // the screens after construction.
        PillController::Services services{
            &settings, &reader, &motion, &timers, [this] { return cursor; }, [this] { return screens; }};
        controller = std::make_unique<PillController>(services);
        controller->model().analyse = englishInsight;
    }
};

} // namespace talvoren::testing
