#pragma once

#include "settings/FocusContext.h"

#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// Where the end of a take reaches beyond the dictation core. Each is called on the main thread.

// Keeps dictated text that had no field to go to, or whose paste the application refused.
class ScratchpadSink {
public:
    virtual ~ScratchpadSink() = default;
    virtual void capture(const QString& text) = 0;
};

// Carries out a request spoken in ask mode and shows its own answer; calls `done` (on the main
// thread) once the request has been handled.
class AskHandoff {
public:
    virtual ~AskHandoff() = default;
    virtual void handle(const QString& question, const FocusContext& context, std::function<void()> done) = 0;
};

// What a take shows on the recording indicator.
class TakeIndicator {
public:
    virtual ~TakeIndicator() = default;
    // A step of the work, shown until the next phase and said as progress, which the result cuts
    // short.
    virtual void processing(const QString& text) = 0;
    // A change in how the take is worked on ("Offline: transcribing on device…"), shown as the
    // step until the next phase and said whole.
    virtual void notice(const QString& text) = 0;
    // Shown, announced and hidden after `seconds`.
    virtual void message(const QString& text, bool isError, double seconds) = 0;
    // The take's result; `typed` is the text that went into the field.
    virtual void success(const QString& label, const std::optional<QString>& typed) = 0;
    virtual void hide() = 0;
};

enum class TakeCue { done, error };

} // namespace talvoren
