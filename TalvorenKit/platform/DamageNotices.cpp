#include "platform/DamageNotices.h"

#include <QDir>
#include <QSet>

#include <mutex>

namespace talvoren::DamageNotices {

namespace {

struct State {
    std::mutex lock;
    QSet<QString> told;
    QStringList waiting;
    std::function<void()> listener;
};

State& state() {
    static State* s = new State;
    return *s;
}

} // namespace

void report(const QString& path, const QString& sentence) {
    State& s = state();
    std::function<void()> listener;
    {
        std::lock_guard guard(s.lock);
        if (s.told.contains(path)) return;
        s.told.insert(path);
        s.waiting << sentence;
        listener = s.listener;
    }
    if (listener) listener();
}

QString named(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home + QLatin1Char('/')))
        return path;
    return QLatin1Char('~') + path.mid(home.size());
}

QStringList take() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return std::exchange(s.waiting, {});
}

void setListener(std::function<void()> listener) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.listener = std::move(listener);
}

} // namespace talvoren::DamageNotices
