#pragma once

#include "settings/Keychain.h"
#include "support/MemorySecretStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace talvoren::testing {

// A keyring that must be unlocked: every write waits until the test answers its prompt, then
// gives the answer asked for (ok stores the value). A write on the main thread is noted and not
// held, since holding it there would freeze the test as it froze the app. With `locked`, reads
// are held the same way, each one a prompt of its own.
class AskingSecretStore final : public SecretStore {
public:
    MemorySecretStore inner;
    // Set from the test while reads run on the keyring's thread.
    std::atomic<bool> locked = false;
    // Reached over the bus, as the desktop's keyring is.
    std::atomic<bool> overBus = false;

    // No write may outlive the store: a prompt still open is dismissed.
    ~AskingSecretStore() override {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            m_changed.notify_all();
        }
        Keychain::finishWrites();
        Keychain::forgetReads(*this);
    }

    bool isAvailable() const override {
        noteCall();
        return true;
    }
    bool overTheBus() const override { return overBus; }
    std::optional<QString> read(const QString& service, const QString& account) const override {
        return lookUp(service, account).value;
    }
    ReadResult lookUp(const QString& service, const QString& account) const override {
        noteCall();
        if (!locked) return {inner.read(service, account), WriteResult::ok};
        std::unique_lock lock(m_mutex);
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        m_onMainThread = m_onMainThread || onMain;
        ++m_reads;
        if (!onMain) {
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(60),
                               [&] { return !m_answers.empty() || m_closing; });
            --m_waiting;
        }
        const WriteResult answer =
            m_answers.empty() ? (m_closing ? WriteResult::dismissed : WriteResult::ok) : m_answers.front();
        if (!m_answers.empty()) m_answers.pop_front();
        if (answer != WriteResult::ok) return {std::nullopt, answer};
        return {inner.read(service, account), WriteResult::ok};
    }
    bool readsMayAsk() const override {
        noteCall();
        return locked;
    }
    WriteResult write(const QString& service, const QString& account, const QString& secret) override {
        noteCall();
        std::unique_lock lock(m_mutex);
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        m_onMainThread = m_onMainThread || onMain;
        if (!onMain) {
            ++m_waiting;
            m_changed.notify_all();
            // Far longer than any loaded machine needs.
            m_changed.wait_for(lock, std::chrono::seconds(60),
                               [&] { return !m_answers.empty() || m_closing; });
            --m_waiting;
        }
        const WriteResult answer =
            m_answers.empty() ? (m_closing ? WriteResult::dismissed : WriteResult::ok) : m_answers.front();
        if (!m_answers.empty()) m_answers.pop_front();
        m_written << secret;
        return answer == WriteResult::ok ? inner.write(service, account, secret) : answer;
    }

    // Answers the next prompt (the one open now, or the next to open).
    void answer(WriteResult result) {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(result);
        m_changed.notify_all();
    }
    // Whether a write waits for its prompt to be answered, within a generous time.
    bool waitForPrompt() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_waiting > 0; });
    }
    bool promptOpen() const {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    // How many reads reached the keyring (each would be a prompt).
    int reads() const {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    // How many calls of any kind reached it on the main thread.
    int mainThreadCalls() const { return m_mainCalls; }
    bool wroteOnMainThread() const {
        std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }
    QStringList written() const {
        std::lock_guard lock(m_mutex);
        return m_written;
    }

private:
    void noteCall() const {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++m_mainCalls;
    }

    mutable std::atomic<int> m_mainCalls = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::deque<WriteResult> m_answers;
    mutable int m_waiting = 0;
    mutable int m_reads = 0;
    mutable bool m_onMainThread = false;
    bool m_closing = false;
    QStringList m_written;
};

} // namespace talvoren::testing
