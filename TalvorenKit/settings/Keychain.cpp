#include "settings/Keychain.h"

#include "settings/Provider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace talvoren::Keychain {

namespace {
QString processName() {
    // Works before (and without) a QCoreApplication.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
}
// Values asked to be written and not yet finished, so reads see them at once.
struct Pending {
    QString value;
    int writes = 0;
};

std::mutex& pendingMutex() {
    static std::mutex m;
    return m;
}

QHash<QPair<quintptr, QString>, Pending>& pending() {
    static QHash<QPair<quintptr, QString>, Pending> p;
    return p;
}

using Slot = QPair<quintptr, QString>;

// Reads of keyrings that may ask: each asked once per run.
struct Waiter {
    QPointer<QObject> context;
    std::function<void(const ReadResult&)> done;
};
struct Read {
    bool answered = false;
    ReadResult result;
    std::vector<Waiter> waiters;
};

QHash<Slot, Read>& reads() {
    static QHash<Slot, Read> r;
    return r;
}
// Stores whose keyring refused a read in this run, and how.
QHash<quintptr, SecretStore::WriteResult>& refusals() {
    static QHash<quintptr, SecretStore::WriteResult> r;
    return r;
}
std::condition_variable& readAnswered() {
    static std::condition_variable c;
    return c;
}

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// One thread, so writes keep their order. Never destroyed: a write may still run at exit.
QThreadPool& writer() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

void deliverPosted() {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace

bool disabled() {
    static const bool value = processName() == QLatin1String("TalvorenChecks");
    return value;
}

SecretStore& systemStore() {
    static const std::unique_ptr<SecretStore> store = SecretStores::system();
    return *store;
}

namespace {
thread_local bool onWriter = false;

void deliver(const ReadResult& result, std::vector<Waiter> waiters) {
    if (waiters.empty() || !QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [result, waiters = std::move(waiters)] {
            for (const Waiter& w : waiters)
                if (w.context && w.done) w.done(result);
        },
        Qt::QueuedConnection);
}

// Under pendingMutex(): the answer known now, if any.
std::optional<ReadResult> knownLocked(SecretStore& store, const QString& key) {
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    if (const auto it = pending().constFind(slot); it != pending().constEnd())
        return ReadResult{it->value, SecretStore::WriteResult::ok};
    if (const auto it = reads().constFind(slot); it != reads().constEnd() && it->answered) return it->result;
    if (const auto it = refusals().constFind(slot.first); it != refusals().constEnd())
        return ReadResult{std::nullopt, *it};
    return std::nullopt;
}

// Under pendingMutex(): asks for the read unless it is asked already.
void askLocked(SecretStore& store, const QString& key) {
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    if (reads().contains(slot)) return;
    reads()[slot];
    writer().start([&store, key, slot] {
        std::optional<ReadResult> answer;
        {
            std::lock_guard lock(pendingMutex());
            // A read refused meanwhile, or a write queued before this, answers without a prompt.
            const auto refused = refusals().constFind(slot.first);
            if (refused != refusals().constEnd()) answer = ReadResult{std::nullopt, *refused};
        }
        if (!answer) {
            onWriter = true;
            answer = store.lookUp(QLatin1String(service), key);
            onWriter = false;
        }
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(pendingMutex());
            if (answer->result == SecretStore::WriteResult::dismissed ||
                answer->result == SecretStore::WriteResult::failed)
                refusals().insert(slot.first, answer->result);
            const auto it = reads().find(slot);
            if (it != reads().end()) {
                it->answered = true;
                it->result = *answer;
                waiters = std::move(it->waiters);
            }
        }
        readAnswered().notify_all();
        deliver(*answer, std::move(waiters));
    });
}
} // namespace

QString get(SecretStore& store, const QString& key) {
    if (disabled()) return {};
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    {
        std::unique_lock lock(pendingMutex());
        if (const auto answer = knownLocked(store, key)) return answer->value.value_or(QString());
        if (!reads().contains(slot)) {
            lock.unlock();
            // A keyring that won't ask reads at once, as it always did; so do the once-only
            // migration before the application exists and the command line, which has no window
            // to keep answering and waits for the user's answer to the prompt.
            const QCoreApplication* app = QCoreApplication::instance();
            if (onWriter || !app || !app->inherits("QGuiApplication") || !store.readsMayAsk())
                return store.read(QLatin1String(service), key).value_or(QString());
            lock.lock();
            askLocked(store, key);
        }
        if (onMainThread()) return {};
        readAnswered().wait(lock, [&] {
            const auto it = reads().constFind(slot);
            return it == reads().constEnd() || it->answered || pending().contains(slot);
        });
        if (const auto answer = knownLocked(store, key)) return answer->value.value_or(QString());
    }
    return {};
}

void readLater(SecretStore& store, const QString& key, QObject* context,
               std::function<void(const ReadResult&)> done) {
    std::optional<ReadResult> answer;
    {
        std::lock_guard lock(pendingMutex());
        answer = disabled() ? std::optional(ReadResult{}) : knownLocked(store, key);
        if (!answer) {
            askLocked(store, key);
            reads()[{reinterpret_cast<quintptr>(&store), key}].waiters.push_back({context, std::move(done)});
            return;
        }
    }
    deliver(*answer, {{context, std::move(done)}});
}

void readAtLaunch(SecretStore& store) {
    if (disabled() || !store.readsMayAsk()) return;
    QStringList accounts;
    for (const Provider provider : allCases<Provider>())
        accounts << toRaw(provider);
    accounts << QStringLiteral("tavily") << QStringLiteral("sync-code") << QStringLiteral("sync-erase")
             << QStringLiteral("account-session");
    std::lock_guard lock(pendingMutex());
    for (const QString& account : accounts)
        askLocked(store, account);
}

void inBackground(std::function<void()> job) {
    writer().start([job = std::move(job)] {
        onWriter = true;
        job();
        onWriter = false;
    });
}

void noteRefusal(SecretStore& store, SecretStore::WriteResult result) {
    if (result != SecretStore::WriteResult::dismissed && result != SecretStore::WriteResult::failed) return;
    std::lock_guard lock(pendingMutex());
    refusals().insert(reinterpret_cast<quintptr>(&store), result);
}

std::optional<ReadResult> known(SecretStore& store, const QString& key) {
    if (disabled()) return ReadResult{};
    std::lock_guard lock(pendingMutex());
    return knownLocked(store, key);
}

bool asked(SecretStore& store, const QString& key) {
    std::lock_guard lock(pendingMutex());
    return reads().contains({reinterpret_cast<quintptr>(&store), key});
}

void retryReads(SecretStore& store) {
    std::lock_guard lock(pendingMutex());
    const quintptr id = reinterpret_cast<quintptr>(&store);
    if (!refusals().remove(id)) return;
    reads().removeIf([id](const auto& it) {
        return it.key().first == id && it.value().answered && !it.value().result.value;
    });
}

void forgetReads(SecretStore& store) {
    std::lock_guard lock(pendingMutex());
    const quintptr id = reinterpret_cast<quintptr>(&store);
    refusals().remove(id);
    reads().removeIf([id](const auto& it) { return it.key().first == id; });
}

QString readMessage(SecretStore::WriteResult result) {
    switch (result) {
    case SecretStore::WriteResult::ok:
    case SecretStore::WriteResult::unavailable:
        return {};
    case SecretStore::WriteResult::failed:
        return QStringLiteral("The keyring refused to give the saved key: unlock it and try again");
    case SecretStore::WriteResult::dismissed:
        return QStringLiteral("The keyring stayed locked (its prompt was dismissed), so the saved key wasn't "
                              "read: type it again or unlock the keyring and try again");
    }
    return {};
}

SecretStore::WriteResult set(SecretStore& store, const QString& value, const QString& key) {
    // Writes in the self-check executable are meant to do nothing; that is not a failure.
    if (disabled()) return SecretStore::WriteResult::ok;
    return store.write(QLatin1String(service), key, value);
}

void setLater(SecretStore& store, const QString& value, const QString& key, QObject* context,
              std::function<void(SecretStore::WriteResult)> done) {
    const QPair<quintptr, QString> slot{reinterpret_cast<quintptr>(&store), key};
    {
        std::lock_guard lock(pendingMutex());
        Pending& p = pending()[slot];
        p.value = value;
        ++p.writes;
        // The user acted: what they typed is the answer from now on, and the keyring may ask again.
        refusals().remove(slot.first);
        if (const auto it = reads().find(slot); it != reads().end()) {
            std::vector<Waiter> waiters = std::move(it->waiters);
            *it = Read{true, ReadResult{value, SecretStore::WriteResult::ok}, {}};
            deliver(it->result, std::move(waiters));
        }
    }
    readAnswered().notify_all();
    static std::once_flag atQuit;
    if (QCoreApplication* app = QCoreApplication::instance())
        std::call_once(atQuit,
                       [app] { QObject::connect(app, &QCoreApplication::aboutToQuit, app, &finishWrites); });
    QPointer<QObject> guard(context);
    writer().start([&store, value, key, slot, guard, done = std::move(done)] {
        const SecretStore::WriteResult result = set(store, value, key);
        {
            std::lock_guard lock(pendingMutex());
            const auto it = pending().find(slot);
            if (it != pending().end() && --it->writes == 0) pending().erase(it);
        }
        if (!done || !QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, result] {
                if (guard) done(result);
            },
            Qt::QueuedConnection);
    });
}

void finishWrites() {
    writer().waitForDone();
    deliverPosted();
}

bool isAvailable(SecretStore& store) {
    return !disabled() && store.isAvailable();
}

QString message(SecretStore::WriteResult result) {
    switch (result) {
    case SecretStore::WriteResult::ok:
        return {};
    case SecretStore::WriteResult::unavailable:
        return QStringLiteral("No keyring is available to keep the key: start your desktop's keyring (Secret "
                              "Service) and try again");
    case SecretStore::WriteResult::failed:
        return QStringLiteral("The keyring refused to save the key: unlock it and try again");
    case SecretStore::WriteResult::dismissed:
        return QStringLiteral("The keyring stayed locked (its prompt was dismissed), so the key was not "
                              "saved: try again and unlock it when asked");
    }
    return {};
}

} // namespace talvoren::Keychain
