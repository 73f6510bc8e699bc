#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace talvoren {

// A capture pipeline on one input device: 32-bit float samples at 16 kHz, one channel.
//
// Contract: made, started, stopped and destroyed on its owner's thread. Chunks arrive one at a
// time, in order, on the pipeline's own capture thread; a chunk may be of any length. The two
// events also arrive on the capture thread, at most one of them per pipeline, and end delivery:
// `deviceGone` when the device the pipeline records from goes away, `failed` when capture stops
// for any other reason while the device is still there. A pipeline that reported either is spent;
// the owner destroys it and makes a new one. A sound server that restarts is no failure when it is
// back within a few seconds: chunks go on from the same device after the gap, in order. Handlers
// must not call back into the pipeline.
class AudioCapture {
public:
    struct Handlers {
        std::function<void(std::vector<float>)> chunk;
        std::function<void()> deviceGone;
        std::function<void()> failed;
    };

    virtual ~AudioCapture() = default;

    // Asks the pipeline to run; true when it runs. A stopped pipeline can be started again.
    virtual bool start() = 0;
    // Stops capture; returns at once when it is not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Returns once the chunk handler is not running: what it was doing when this was called
    // has finished.
    virtual void drain() = 0;
    // The unique ID of the device it records from.
    virtual QString deviceUID() const = 0;

    // A pipeline on the input with the unique ID `uid`, or on the system's default input when `uid`
    // is empty or names no device; nullptr when there is no input to record from (a default that
    // only records what an output plays is none) or the sound server cannot be reached. The
    // pipeline is made stopped.
    static std::unique_ptr<AudioCapture> open(const QString& uid, Handlers handlers);
};

} // namespace talvoren
