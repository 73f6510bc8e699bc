#pragma once

#include "platform/SystemPermissions.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

namespace talvoren::testing {

// Permissions whose answers the test sets; records requests and opened pages.
class FakeSystemPermissions final : public SystemPermissions {
public:
    std::atomic<AuthorizationStatus> microphone{AuthorizationStatus::notDetermined};
    std::atomic<bool> accessibility{false};
    std::atomic<bool> speechAnalyser{true};
    std::atomic<bool> recognizerAuthorized{false};
    QVariant fnUsage;

    std::atomic<int> microphoneRequests{0};
    mutable std::atomic<int> reads{0};
    // Requests and opened links, in order ("accessibility?" for a request).
    QStringList calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // Set when a read ran on the application's main thread.
    mutable std::atomic<bool> readOnMainThread{false};
    // Runs in every read off the main thread after the microphone state was taken: a test holds a
    // read there to make it late.
    std::function<void()> offMainRead;

    AuthorizationStatus microphoneStatus() const override {
        ++reads;
        const AuthorizationStatus status = microphone;
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            readOnMainThread = true;
        else if (offMainRead)
            offMainRead();
        return status;
    }
    bool requestMicrophoneAccess() override {
        ++microphoneRequests;
        return microphone == AuthorizationStatus::authorized;
    }
    bool isAccessibilityTrusted() const override { return accessibility; }
    void requestAccessibility() override { record(QStringLiteral("accessibility?")); }
    bool hasSpeechAnalyser() const override { return speechAnalyser; }
    bool isSpeechRecognizerAuthorized() const override { return recognizerAuthorized; }
    QVariant fnUsageSetting() const override { return fnUsage; }
    bool openSettings(const QString& link) override {
        record(link);
        return true;
    }

private:
    void record(const QString& call) {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }
    mutable QMutex m_mutex;
    QStringList m_calls;
};

} // namespace talvoren::testing
