#include "settings/Keychain.h"

#include "settings/Provider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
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

// The state below is never destroyed: a write or read on the keyring's threads may still be under
// way as the process exits, and would find it freed.
std::mutex& pendingMutex() {
    static auto* m = new std::mutex;
    return *m;
}

QHash<QPair<quintptr, QString>, Pending>& pending() {
    static auto* p = new QHash<QPair<quintptr, QString>, Pending>;
    return *p;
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
    static auto* r = new QHash<Slot, Read>;
    return *r;
}
// Stores whose keyring refused a read in this run, and how.
QHash<quintptr, SecretStore::WriteResult>& refusals() {
    static auto* r = new QHash<quintptr, SecretStore::WriteResult>;
    return *r;
}
std::condition_variable& readAnswered() {
    static auto* c = new std::condition_variable;
    return *c;
}
// The latest finished write of each secret that the keyring did not take.
QHash<Slot, SecretStore::WriteResult>& failedWrites() {
    static auto* f = new QHash<Slot, SecretStore::WriteResult>;
    return *f;
}
// Reads a retry set aside until they are asked again: still asked for, so that a request in between
// reads afresh rather than going without.
QSet<Slot>& retried() {
    static auto* r = new QSet<Slot>;
    return *r;
}
// Reads asked for again without a prompt: a keyring that refused answers only if it no longer asks.
QSet<Slot>& quietReads() {
    static auto* q = new QSet<Slot>;
    return *q;
}
// What runs after a retry of a store's reads.
struct Retrier {
    quintptr store = 0;
    QPointer<QObject> context;
    std::function<void()> again;
};
std::vector<Retrier>& retriers() {
    static auto* r = new std::vector<Retrier>;
    return *r;
}
// What the last call to each store found: whether a keyring answers at all.
QHash<quintptr, bool>& availability() {
    static auto* a = new QHash<quintptr, bool>;
    return *a;
}
QSet<quintptr>& probing() {
    static auto* p = new QSet<quintptr>;
    return *p;
}
// Writes finished whose result is not yet on its way to the main thread.
int& undelivered() {
    static int n = 0;
    return n;
}
std::optional<QDeadlineTimer>& quitDeadline() {
    static auto* d = new std::optional<QDeadlineTimer>;
    return *d;
}

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A pool of one thread, never destroyed: what runs on it may still run at exit.
QThreadPool* oneThread() {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    return pool;
}

// One thread, so writes keep their order.
QThreadPool& writer() {
    static QThreadPool* pool = oneThread();
    return *pool;
}

// The keyring's availability is asked on a thread of its own: the writers' may wait on a prompt.
QThreadPool& prober() {
    static QThreadPool* pool = oneThread();
    return *pool;
}

void deliverPosted() {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

bool onAppMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
}

// Under pendingMutex(): what a call to the store just found.
void noteAnswerLocked(const SecretStore& store, SecretStore::WriteResult result) {
    availability().insert(reinterpret_cast<quintptr>(&store),
                          result != SecretStore::WriteResult::unavailable);
}

} // namespace

bool disabled() {
    static const bool value = processName() == QLatin1String("TalvorenChecks");
    return value;
}

SecretStore& systemStore() {
    // Never destroyed, as the state above: a write may still be using it as the process exits.
    static SecretStore* const store = SecretStores::system().release();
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
    if (quietReads().contains(slot) && reads().contains(slot)) return std::nullopt;
    if (const auto it = refusals().constFind(slot.first); it != refusals().constEnd())
        return ReadResult{std::nullopt, *it};
    return std::nullopt;
}

// Under pendingMutex(): asks for the read unless it is asked already.
void askLocked(SecretStore& store, const QString& key) {
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    if (reads().contains(slot)) return;
    retried().remove(slot);
    reads()[slot];
    writer().start([&store, key, slot] {
        std::optional<ReadResult> answer;
        bool quiet = false;
        {
            std::lock_guard lock(pendingMutex());
            // A read refused meanwhile, or a write queued before this, answers without a prompt.
            const auto refused = refusals().constFind(slot.first);
            if (refused != refusals().constEnd()) answer = ReadResult{std::nullopt, *refused};
            quiet = quietReads().contains(slot);
        }
        // Asked again quietly: read once the keyring no longer has to prompt (unlocked since).
        if (answer && quiet && !store.readsMayAsk()) answer.reset();
        const bool asked = !answer;
        if (asked) {
            onWriter = true;
            answer = store.lookUp(QLatin1String(service), key);
            onWriter = false;
        }
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(pendingMutex());
            if (asked) noteAnswerLocked(store, answer->result);
            quietReads().remove(slot);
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

namespace {
// Whether a read from this thread goes to the writers' thread: the keyring may ask, or, on the
// app's main thread, any call to the store may wait on the bus. A keyring that won't ask is read
// at once elsewhere, as it always was; so is it by the once-only migration before the application
// exists and by the command line, which has no window to keep answering and waits for the user's
// answer to a prompt.
bool readsInBackgroundHere(const SecretStore& store) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (onWriter || !app || !app->inherits("QGuiApplication")) return false;
    return (onAppMainThread() && store.overTheBus()) || store.readsMayAsk();
}
} // namespace

namespace {
QString readOnce(SecretStore& store, const QString& key) {
    if (disabled()) return {};
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    {
        std::unique_lock lock(pendingMutex());
        if (const auto answer = knownLocked(store, key)) return answer->value.value_or(QString());
        if (!reads().contains(slot)) {
            lock.unlock();
            if (!readsInBackgroundHere(store))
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
} // namespace

QString get(SecretStore& store, const QString& key) {
    const QString value = readOnce(store, key);
    // A secret the keyring would not give is asked for again by each worker that needs it, without a
    // prompt: the keyring may have been unlocked since, before the app heard of it; one whose refusal
    // the unlock has cleared meanwhile is read afresh. An answer that stands is given again as it is.
    // Never on the keyring's own thread, which would wait on itself.
    if (!value.isEmpty() || onMainThread() || onWriter) return value;
    retryQuietly(store, key);
    return readOnce(store, key);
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
    // Over the bus even asking whether the keyring would ask waits on it: everything is read in
    // the background then.
    if (disabled() || (!store.overTheBus() && !store.readsMayAsk())) return;
    QStringList accounts;
    for (const Provider provider : allCases<Provider>())
        accounts << toRaw(provider);
    accounts << QStringLiteral("tavily") << QStringLiteral("sync-code") << QStringLiteral("sync-erase")
             << QStringLiteral("account-session");
    {
        std::lock_guard lock(pendingMutex());
        for (const QString& account : accounts)
            askLocked(store, account);
    }
    // Unlocked later, the keyring gives what it would not at launch, without a prompt.
    if (QCoreApplication* app = QCoreApplication::instance())
        store.whenUnlocked(app, [&store] { retryReads(store); });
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

bool readsLater(SecretStore& store, const QString& key) {
    if (disabled()) return false;
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    {
        std::lock_guard lock(pendingMutex());
        if (knownLocked(store, key)) return false;
        if (reads().contains(slot)) return true;
    }
    if (!readsInBackgroundHere(store)) return false;
    std::lock_guard lock(pendingMutex());
    if (knownLocked(store, key)) return false;
    askLocked(store, key);
    return true;
}

bool asked(SecretStore& store, const QString& key) {
    std::lock_guard lock(pendingMutex());
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    return reads().contains(slot) || retried().contains(slot);
}

void retryReads(SecretStore& store) {
    const quintptr id = reinterpret_cast<quintptr>(&store);
    std::vector<Retrier> again;
    {
        std::lock_guard lock(pendingMutex());
        refusals().remove(id);
        reads().removeIf([id](const auto& it) {
            const bool unread = it.key().first == id && it.value().answered && !it.value().result.value;
            if (unread) retried().insert(it.key());
            return unread;
        });
        std::erase_if(retriers(), [](const Retrier& r) { return !r.context; });
        for (const Retrier& r : retriers())
            if (r.store == id) again.push_back(r);
    }
    if (again.empty() || !QCoreApplication::instance()) return;
    // Queued: a holder that asked for this retry is not called back inside its own call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [again = std::move(again)] {
            for (const Retrier& r : again)
                if (r.context && r.again) r.again();
        },
        Qt::QueuedConnection);
}

bool retryQuietly(SecretStore& store, const QString& key) {
    if (disabled()) return false;
    const Slot slot{reinterpret_cast<quintptr>(&store), key};
    std::lock_guard lock(pendingMutex());
    if (!refusals().contains(slot.first)) return false;
    const auto it = reads().constFind(slot);
    if (it != reads().constEnd() && !(it->answered && !it->result.value)) return false;
    reads().remove(slot);
    quietReads().insert(slot);
    askLocked(store, key);
    return true;
}

void whenRetried(SecretStore& store, QObject* context, std::function<void()> again) {
    std::lock_guard lock(pendingMutex());
    retriers().push_back({reinterpret_cast<quintptr>(&store), context, std::move(again)});
}

void forgetReads(SecretStore& store) {
    std::lock_guard lock(pendingMutex());
    const quintptr id = reinterpret_cast<quintptr>(&store);
    refusals().remove(id);
    reads().removeIf([id](const auto& it) { return it.key().first == id; });
    retried().removeIf([id](const Slot& slot) { return slot.first == id; });
    failedWrites().removeIf([id](const auto& it) { return it.key().first == id; });
    availability().remove(id);
    std::erase_if(retriers(), [id](const Retrier& r) { return r.store == id; });
}

namespace {
std::atomic<SecretStore*>& providerKeys() {
    static std::atomic<SecretStore*> store{nullptr};
    return store;
}
} // namespace

void setProviderKeys(SecretStore* store) {
    providerKeys() = store;
}

QString awaitedKey(const QString& provider) {
    SecretStore* store = providerKeys();
    // Only a read asked for in the background is waited on: elsewhere (the command line) a key
    // that is not set is not set.
    if (!store || provider.isEmpty() || !asked(*store, provider)) return {};
    return get(*store, provider).trimmed();
}

bool keyOnItsWay(const QString& provider) {
    SecretStore* store = providerKeys();
    if (!store || provider.isEmpty() || !asked(*store, provider)) return false;
    const auto answer = known(*store, provider);
    return !answer || !answer->value.value_or(QString()).isEmpty();
}

QString readMessage(SecretStore::WriteResult result) {
    switch (result) {
    case SecretStore::WriteResult::ok:
    case SecretStore::WriteResult::unavailable:
        return {};
    case SecretStore::WriteResult::failed:
        return QStringLiteral("The keyring refused to give the saved key: unlock it and try again");
    case SecretStore::WriteResult::dismissed:
    case SecretStore::WriteResult::notCreated:
        return QStringLiteral("The keyring stayed locked (its prompt was dismissed), so the saved key wasn't "
                              "read: type it again or unlock the keyring and try again");
    }
    return {};
}

namespace {
// At quit: the writes still on their way, until the quit deadline.
void waitAtQuit() {
    std::unique_lock lock(pendingMutex());
    const QDeadlineTimer deadline = quitDeadline().value_or(QDeadlineTimer(quitWaitMs));
    // Reads are not waited for: a prompt still open for one holds nothing the user gave.
    while (!pending().isEmpty() || undelivered() > 0) {
        if (deadline.hasExpired()) break;
        readAnswered().wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()));
    }
    lock.unlock();
    deliverPosted();
}
} // namespace

SecretStore::WriteResult set(SecretStore& store, const QString& value, const QString& key) {
    // Writes in the self-check executable are meant to do nothing; that is not a failure.
    if (disabled()) return SecretStore::WriteResult::ok;
    const SecretStore::WriteResult result = store.write(QLatin1String(service), key, value);
    // A read answered before it gives what was written since.
    if (result == SecretStore::WriteResult::ok) {
        std::lock_guard lock(pendingMutex());
        const auto it = reads().find({reinterpret_cast<quintptr>(&store), key});
        if (it != reads().end() && it->answered) it->result = ReadResult{value, SecretStore::WriteResult::ok};
    }
    return result;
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
                       [app] { QObject::connect(app, &QCoreApplication::aboutToQuit, app, &waitAtQuit); });
    QPointer<QObject> guard(context);
    writer().start([&store, value, key, slot, guard, done = std::move(done)] {
        const SecretStore::WriteResult result = set(store, value, key);
        {
            std::lock_guard lock(pendingMutex());
            if (!disabled()) noteAnswerLocked(store, result);
            const auto it = pending().find(slot);
            if (it != pending().end() && --it->writes == 0) {
                pending().erase(it);
                if (result == SecretStore::WriteResult::ok)
                    failedWrites().remove(slot);
                else
                    failedWrites().insert(slot, result);
            }
            ++undelivered();
        }
        if (done && QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done, result] {
                    if (guard) done(result);
                },
                Qt::QueuedConnection);
        {
            std::lock_guard lock(pendingMutex());
            --undelivered();
        }
        readAnswered().notify_all();
    });
}

void finishWrites() {
    writer().waitForDone();
    prober().waitForDone();
    deliverPosted();
}

QStringList writing(SecretStore& store) {
    const quintptr id = reinterpret_cast<quintptr>(&store);
    QStringList accounts;
    std::lock_guard lock(pendingMutex());
    for (auto it = pending().cbegin(); it != pending().cend(); ++it)
        if (it.key().first == id) accounts << it.key().second;
    accounts.sort();
    return accounts;
}

bool writing(SecretStore& store, const QString& key) {
    std::lock_guard lock(pendingMutex());
    return pending().contains({reinterpret_cast<quintptr>(&store), key});
}

std::optional<SecretStore::WriteResult> notWritten(SecretStore& store, const QString& key) {
    std::lock_guard lock(pendingMutex());
    const auto it = failedWrites().constFind({reinterpret_cast<quintptr>(&store), key});
    if (it == failedWrites().constEnd()) return std::nullopt;
    return *it;
}

void whenWritten(QObject* context, std::function<void()> done) {
    QPointer<QObject> guard(context);
    // The writers' thread keeps the order asked: this runs after every write asked before it, and
    // their own results reach the main thread first.
    writer().start([guard, done = std::move(done)] {
        if (!QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done] {
                if (guard) done();
            },
            Qt::QueuedConnection);
    });
}

void setQuitDeadline(QDeadlineTimer deadline) {
    std::lock_guard lock(pendingMutex());
    quitDeadline() = deadline;
}

bool isAvailable(SecretStore& store) {
    if (disabled()) return false;
    const quintptr id = reinterpret_cast<quintptr>(&store);
    if (!store.overTheBus() || !onAppMainThread()) {
        const bool available = store.isAvailable();
        std::lock_guard lock(pendingMutex());
        availability().insert(id, available);
        return available;
    }
    std::lock_guard lock(pendingMutex());
    if (!probing().contains(id)) {
        probing().insert(id);
        prober().start([&store, id] {
            const bool available = store.isAvailable();
            std::lock_guard answered(pendingMutex());
            availability().insert(id, available);
            probing().remove(id);
        });
    }
    return availability().value(id, true);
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
    case SecretStore::WriteResult::notCreated:
        return QStringLiteral(
            "There was no keyring yet and its prompt to create one was dismissed, so the key "
            "was not saved: try again and choose a password for the new keyring when asked");
    }
    return {};
}

} // namespace talvoren::Keychain
