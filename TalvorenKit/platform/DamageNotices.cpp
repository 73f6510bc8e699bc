#include "platform/DamageNotices.h"

#include "platform/Folders.h"

#include <QDir>
#include <QSet>

#include <atomic>
#include <mutex>

namespace talvoren::DamageNotices {

namespace {

struct State {
    std::mutex lock;
    QSet<QString> told;
    QStringList waiting;
    std::function<void()> listener;
    std::atomic<bool> inPlace{false};
};

State& state() {
    static State* s = new State;
    return *s;
}

// `again`: a file found at a path told before is news, as the one told was moved away from it.
void tell(const QString& path, const QString& sentence, bool again) {
    State& s = state();
    std::function<void()> listener;
    {
        std::lock_guard guard(s.lock);
        if (s.told.contains(path) && !again) return;
        s.told.insert(path);
        s.waiting << sentence;
        listener = s.listener;
    }
    if (listener) listener();
}

} // namespace

void report(const QString& path, const QString& sentence) {
    tell(path, sentence, false);
}

QString named(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home + QLatin1Char('/')))
        return path;
    return QLatin1Char('~') + path.mid(home.size());
}

QString setAside(const QString& path, const QString& what, bool* moved) {
    QString aside;
    const bool gone = !state().inPlace && Folders::setAsideUnreadable(path, &aside);
    if (moved) *moved = gone;
    // Named where the user finds it when they read this: set aside first, then told.
    const QString sentence =
        what + QStringLiteral(" The file is kept as it was: ") + named(aside.isEmpty() ? path : aside);
    tell(path, sentence, gone);
    return sentence;
}

void leaveFilesInPlace() {
    state().inPlace = true;
}

bool leavesFilesInPlace() {
    return state().inPlace;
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
