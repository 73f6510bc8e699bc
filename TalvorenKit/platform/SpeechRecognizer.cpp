/*
 * Keeps one process-wide speech service behind a mutex; callers share ownership, so a replaced
 * service lives until its last holder drops it.
 */
#include "platform/SpeechRecognizer.h"

#include <mutex>

namespace talvoren {

namespace {
std::mutex sharedLock;
std::shared_ptr<SpeechRecognizers>& installed() {
    static std::shared_ptr<SpeechRecognizers> value;
    return value;
}
} // namespace

std::shared_ptr<SpeechRecognizers> SpeechRecognizers::shared() {
    std::lock_guard lock(sharedLock);
    // Under the lock, so two threads cannot both create one; runs again after setShared(nullptr).
    if (!installed()) installed() = SpeechRecognizersFactory::system();
    return installed();
}

void SpeechRecognizers::setShared(std::shared_ptr<SpeechRecognizers> recognizers) {
    std::lock_guard lock(sharedLock);
    installed() = std::move(recognizers);
}

} // namespace talvoren
