// The recogniser's features and its cached-engine slot: nothing here needs ONNX Runtime.
#include "speech/IndicSpeech.h"

#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace talvoren::IndicSpeech {

namespace {

constexpr int dftLength = 512;
// A real transform of 512 points has 512 / 2 + 1 = 257 distinct outputs.
constexpr int bins = 257;
constexpr int bands = 80;
constexpr int hop = 160;
// Half the transform length, so frame t is centred on sample t * hop of the clip.
constexpr int reflect = 256;
constexpr int windowLength = 400;
constexpr float preEmphasis = 0.97f;
// Keeps the logarithm finite in silence, and also serves as the lowest variance when the bands are
// normalised.
constexpr float logGuard = 5.9604645e-8f; // 2^-24
constexpr float epsilon = 1e-5f;

} // namespace

// Turns samples into log filter energies: pre-emphasis, mirrored ends, windowed power spectra,
// filter bands, then normalisation of each band over the whole clip. A clip that is too short or a
// table of the wrong size gives an empty result.
Features features(std::span<const float> samples, std::span<const float> window,
                  std::span<const float> filters) {
    const int n = int(samples.size());
    // The mirroring below reads y[256] and y[n - 257], so a much shorter clip would be read out of
    // bounds.
    if (n < reflect + 2 || window.size() != size_t(windowLength) || filters.size() != size_t(bins * bands))
        return {};

    std::vector<float> y(static_cast<size_t>(n));
    y[0] = samples[0];
    for (int i = 1; i < n; ++i)
        y[size_t(i)] = samples[size_t(i)] - preEmphasis * samples[size_t(i - 1)];

    std::vector<float> z(static_cast<size_t>(n + 2 * reflect));
    for (int i = 0; i < n; ++i)
        z[size_t(reflect + i)] = y[size_t(i)];
    // Mirrors both ends without repeating the edge sample: z[255] is y[1], z[256] is y[0] and
    // z[257] is y[1] again.
    for (int j = 1; j <= reflect; ++j) {
        z[size_t(reflect - j)] = y[size_t(j)];
        z[size_t(reflect - 1 + n + j)] = y[size_t(n - 1 - j)];
    }

    // 16000 samples give 101 frames. The last frame starts at or before sample n of z and needs
    // 512 values, which the n + 512 values of z cover.
    const int frames = n / hop + 1;
    std::vector<float> w(dftLength, 0.0f);
    // The 400-point window sits in the middle of the 512-point frame, with 56 zeros on either
    // side.
    const int pad = (dftLength - windowLength) / 2;
    for (int i = 0; i < windowLength; ++i)
        w[size_t(pad + i)] = window[size_t(i)];

    kiss_fftr_cfg fft = kiss_fftr_alloc(dftLength, 0, nullptr, nullptr);
    if (!fft) return {};
    std::vector<float> frame(dftLength);
    std::vector<kiss_fft_cpx> spectrum(bins);
    std::vector<float> power(size_t(frames) * bins);
    for (int t = 0; t < frames; ++t) {
        const float* u = z.data() + size_t(t) * hop;
        for (int j = 0; j < dftLength; ++j)
            frame[size_t(j)] = u[j] * w[size_t(j)];
        kiss_fftr(fft, frame.data(), spectrum.data());
        float* p = power.data() + size_t(t) * bins;
        for (int k = 0; k < bins; ++k)
            p[k] =
                spectrum[size_t(k)].r * spectrum[size_t(k)].r + spectrum[size_t(k)].i * spectrum[size_t(k)].i;
    }
    kiss_fftr_free(fft);

    Features out;
    out.frames = frames;
    out.values.assign(size_t(bands) * size_t(frames), 0.0f);
    for (int t = 0; t < frames; ++t) {
        const float* p = power.data() + size_t(t) * bins;
        for (int m = 0; m < bands; ++m) {
            float e = 0;
            for (int k = 0; k < bins; ++k)
                e += p[k] * filters[size_t(k * bands + m)];
            // Here the layout turns from frame by frame to band by band: with 101 frames, band 2
            // of frame 5 lands at 2 * 101 + 5 = 207.
            out.values[size_t(m) * size_t(frames) + size_t(t)] = std::log(e + logGuard);
        }
    }
    for (int m = 0; m < bands; ++m) {
        float* band = out.values.data() + size_t(m) * size_t(frames);
        float sum = 0;
        for (int t = 0; t < frames; ++t)
            sum += band[t];
        const float mean = sum / float(frames);
        float squares = 0;
        for (int t = 0; t < frames; ++t)
            squares += (band[t] - mean) * (band[t] - mean);
        const float variance = squares / float(std::max(frames - 1, 1));
        // A band that stays constant has variance 0; the floor and epsilon then give about
        // 0.000254 in place of a division by zero.
        const float deviation = std::sqrt(std::max(variance, logGuard)) + epsilon;
        for (int t = 0; t < frames; ++t)
            band[t] = (band[t] - mean) / deviation;
    }
    return out;
}

namespace {

// Seconds since boot, counting time the computer spent asleep.
double bootSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs each task on its own detached thread. The handle and the thread share the State, so either
// may outlive the other.
class BootClockScheduler : public UnloadScheduler {
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;
    };
    class TimerHandle : public Handle {
    public:
        explicit TimerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        // Dropping or replacing a handle cancels its task, so the handle has to be kept for as
        // long as the task is wanted.
        ~TimerHandle() override { cancel(); }
        void cancel() override {
            std::lock_guard lock(m_state->lock);
            m_state->cancelled = true;
            m_state->wake.notify_all();
        }

    private:
        std::shared_ptr<State> m_state;
    };

public:
    std::unique_ptr<Handle> after(double seconds, std::function<void()> work) override {
        auto state = std::make_shared<State>();
        const double deadline = bootSeconds() + seconds;
        std::thread([state, deadline, work = std::move(work)] {
            std::unique_lock lock(state->lock);
            // The wait's own clock stops during sleep, so it is re-measured against the boot clock.
            while (!state->cancelled) {
                const double left = deadline - bootSeconds();
                if (left <= 0) break;
                // Waits at most five seconds at a time, so a deadline that passed during sleep is
                // noticed soon after waking. An early wake-up does no harm, as the loop measures
                // again.
                state->wake.wait_for(lock, std::chrono::duration<double>(std::min(left, 5.0)));
            }
            if (state->cancelled) return;
            // The work takes the slot lock, while scheduleUnload() cancels with the slot lock held
            // and then takes this one. Keeping this lock during the work could deadlock the two.
            lock.unlock();
            work();
        }).detach();
        return std::make_unique<TimerHandle>(state);
    }
};

constexpr double idleSeconds = 120;

// Guards the engine slot, the unload task and the scheduler together.
std::mutex& slotLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<Engine>& slot() {
    static std::shared_ptr<Engine> engine;
    return engine;
}
std::unique_ptr<UnloadScheduler::Handle>& unloadTask() {
    static std::unique_ptr<UnloadScheduler::Handle> task;
    return task;
}
std::shared_ptr<UnloadScheduler>& scheduler() {
    static std::shared_ptr<UnloadScheduler> value;
    return value;
}

} // namespace

// Defined beside the engine; throws whatever loading throws.
std::shared_ptr<Engine> loadEngine();
QString runEngine(Engine& engine, const Samples& samples, const QString& language,
                  const CancellationToken& cancel);

// A null value brings back the boot clock scheduler at the next unload. A task already pending
// stays with the scheduler that made it.
void setUnloadScheduler(std::shared_ptr<UnloadScheduler> value) {
    std::lock_guard lock(slotLock());
    scheduler() = std::move(value);
}

std::shared_ptr<Engine> cachedEngine() {
    std::lock_guard lock(slotLock());
    return slot();
}

// Drops the cache's reference only; a take in progress holds its own, and the engine is freed when
// that ends.
void releaseEngine() {
    std::lock_guard lock(slotLock());
    slot().reset();
}

namespace {
// Called with the slot lock held.
void scheduleUnload() {
    // Restarts the countdown, so the idle time runs from the latest finished take.
    if (unloadTask()) unloadTask()->cancel();
    if (!scheduler()) scheduler() = std::make_shared<BootClockScheduler>();
    unloadTask() = scheduler()->after(idleSeconds, [] {
        std::lock_guard lock(slotLock());
        slot().reset();
    });
}
} // namespace

QString transcribe(const Samples& samples, const QString& language, const CancellationToken& cancel) {
    if (!languages().contains(language)) throw Failure::unsupported(language);
    if (!isInstalled()) throw Failure::notInstalled();
    cancel.throwIfCancelled();
    std::shared_ptr<Engine> engine;
    {
        // Held while loading, so a second caller waits for this load instead of starting another.
        std::lock_guard lock(slotLock());
        // If loading throws, the slot stays empty and the next call tries again.
        if (!slot()) slot() = loadEngine();
        // This copy keeps the engine alive if the slot is emptied during the take, which runs
        // without the slot lock so that other callers of the slot need not wait for it.
        engine = slot();
    }
    const QString text = runEngine(*engine, samples, language, cancel);
    std::lock_guard lock(slotLock());
    scheduleUnload();
    return text;
}

} // namespace talvoren::IndicSpeech
