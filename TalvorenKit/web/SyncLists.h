#pragma once

#include <QByteArray>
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

// How full a sync may make a list, whatever a peer or a shared folder sends: the shared file, the
// sealed document and the settings that hold the lists must stay within what their readers take.
// The bytes are those of the entries' texts in UTF-8; the files hold them at most about twice over
// (escapes) plus a little for each entry.
struct Limit {
    qsizetype entries;
    qint64 bytes;
};
inline constexpr Limit wordLimit{20'000, 512 * 1024};
inline constexpr Limit snippetLimit{2'000, 768 * 1024};
inline constexpr Limit ruleLimit{1'000, 128 * 1024};

inline qint64 textBytes(const QString& text) {
    return qint64(text.toUtf8().size());
}

// addMissing for entries of one type, appending only while the list stays within `limit`;
// `bytes` gives an entry's size. What the list held already stays, however large.
template <typename T, typename Key, typename Bytes>
void addMissing(QList<T>& into, const QList<T>& incoming, Key key, Limit limit, Bytes bytes) {
    QSet<QString> known;
    qint64 total = 0;
    for (const T& item : into) {
        known.insert(key(item));
        total += bytes(item);
    }
    for (const T& item : incoming) {
        if (into.size() >= limit.entries) return;
        const QString k = key(item);
        if (known.contains(k)) continue;
        const qint64 size = bytes(item);
        if (total + size > limit.bytes) continue;
        known.insert(k);
        total += size;
        into.append(item);
    }
}

// The keys of a list.
template <typename T, typename Key> QSet<QString> keys(const QList<T>& items, Key key) {
    QSet<QString> out;
    for (const T& item : items)
        out.insert(key(item));
    return out;
}

} // namespace talvoren::SyncLists
