#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

// Everything of the code sync that touches neither the network nor the settings: the sync code,
// the key and document id derived from it, the synced document, its sealing and the merge rules.
// Pure functions, safe on any thread.
namespace SyncCrypto {

// The 32 characters of a sync code: the digits, then the capital letters without I, L, O and U.
inline constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr int codeLength = 16;
// PBKDF2 salt and the authenticated data of every sealed box; every client reading the same
// documents must use the same 16 bytes.
inline constexpr char salt[] = "talvoren-sync-v1";
inline constexpr int iterations = 200'000;

struct SyncSnippet {
    QString trigger;
    QString text;
    friend bool operator==(const SyncSnippet&, const SyncSnippet&) = default;
};

struct Style {
    QString app;  // bundle identifier
    QString name; // display name
    QString tone; // raw tone value, carried unchecked
    friend bool operator==(const Style&, const Style&) = default;
};

struct Payload {
    int v = 1;
    QStringList dictionary;
    QList<SyncSnippet> snippets;
    QList<Style> styles;

    QJsonObject toJson() const;
    // Every listed key is required with its type; other keys are ignored.
    static std::optional<Payload> fromJson(const QJsonObject& json);
    friend bool operator==(const Payload&, const Payload&) = default;
};

struct Keys {
    QByteArray key; // 32 bytes, AES-256
    QString id;     // 64 lower-case hex digits naming the stored document
};

QString newCode();
// The canonical code of a typed one: upper-cased, only ASCII letters and digits kept, O read as 0
// and I, L as 1; none unless exactly 16 characters of the alphabet remain.
std::optional<QString> normalize(const QString& typed);
// Groups of four joined by "-", for display only.
QString pretty(const QString& code);
// Slow on purpose (200,000 PBKDF2 rounds): callers keep the result.
std::optional<Keys> keys(const QString& code);

// The stored text of a document: base64 of nonce, ciphertext and tag.
std::optional<QString> seal(const QByteArray& key, const Payload& payload);
std::optional<Payload> open(const QByteArray& key, const QString& stored);

// The union of both, the local document first; remote entries are added when their key
// (lower-cased word, trigger or app) is new.
Payload merge(const Payload& local, const Payload& remote);
// Whether both hold the same content, ignoring order, repeats and the case of keys.
bool same(const Payload& a, const Payload& b);

} // namespace SyncCrypto

} // namespace talvoren
