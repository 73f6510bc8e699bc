#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace talvoren::SyncLists {

// The union rule both syncs share: appends each incoming entry whose key is neither among
// `known`, nor among the keys of `into`, nor among those already appended; `make` turns it into
// an entry of `into`, or gives none to skip it. Entries already in `into` stay as they are.
template <typename T, typename U, typename IntoKey, typename FromKey, typename Make>
void addMissing(QList<T>& into, QSet<QString> known, const QList<U>& incoming, IntoKey intoKey,
                FromKey fromKey, Make make) {
    for (const T& item : into)
        known.insert(intoKey(item));
    for (const U& item : incoming) {
        const QString key = fromKey(item);
        if (known.contains(key)) continue;
        const std::optional<T> made = make(item);
        if (!made) continue;
        known.insert(key);
        into.append(*made);
    }
}

// The same for entries of one type, taken as they are.
template <typename T, typename Key> void addMissing(QList<T>& into, const QList<T>& incoming, Key key) {
    addMissing(into, {}, incoming, key, key, [](const T& item) { return std::optional<T>(item); });
}

// The keys of a list.
template <typename T, typename Key> QSet<QString> keys(const QList<T>& items, Key key) {
    QSet<QString> out;
    for (const T& item : items)
        out.insert(key(item));
    return out;
}

} // namespace talvoren::SyncLists
