#include "settings/Keychain.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <mutex>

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

QString get(SecretStore& store, const QString& key) {
    if (disabled()) return {};
    {
        std::lock_guard lock(pendingMutex());
        const auto it = pending().constFind({reinterpret_cast<quintptr>(&store), key});
        if (it != pending().constEnd()) return it->value;
    }
    return store.read(QLatin1String(service), key).value_or(QString());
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
    }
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
