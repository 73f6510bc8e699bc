/*
 * Turns a sync code into an AES key and a document id, and turns the synced lists into sealed text
 * and back. A typed code passes through normalize() and then keys(); a document goes through
 * toJson() and seal() on its way out, and through open() and fromJson() on its way in. merge() and
 * same() work on opened documents, comparing entries by lower-cased keys from SyncLists. Failures
 * come back as an empty optional, or an empty string from newCode(), and no state is kept between
 * calls.
 */
#include "web/SyncCrypto.h"

#include "platform/Crypto.h"
#include "settings/SafeText.h"
#include "web/SyncLists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace talvoren::SyncCrypto {

namespace {

// The explicit length leaves out the array's closing NUL. Counting it in would change both the
// derived keys and the authenticated data, so documents already stored could no longer be found or
// opened.
const QByteArrayView saltBytes() {
    return QByteArrayView(salt, 16);
}

// A missing key reads as undefined, which is not a string, so absent and wrongly typed fields both
// give none.
std::optional<QString> string(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Joins two fields into one comparison key in same(). Without it, trigger "ab" with text "c" and
// trigger "a" with text "bc" would both read "abc".
const QChar separator(0x0001);

} // namespace

QJsonObject Payload::toJson() const {
    QJsonArray snippetArray;
    for (const SyncSnippet& s : snippets)
        snippetArray.append(
            QJsonObject{{QStringLiteral("trigger"), s.trigger}, {QStringLiteral("text"), s.text}});
    QJsonArray styleArray;
    for (const Style& s : styles)
        styleArray.append(QJsonObject{{QStringLiteral("app"), s.app},
                                      {QStringLiteral("name"), s.name},
                                      {QStringLiteral("tone"), s.tone}});
    return QJsonObject{{QStringLiteral("v"), v},
                       {QStringLiteral("dictionary"), QJsonArray::fromStringList(dictionary)},
                       {QStringLiteral("snippets"), snippetArray},
                       {QStringLiteral("styles"), styleArray}};
}

// A wrong type anywhere rejects the whole document, whereas an entry that cleaning refuses is only
// dropped. The result can therefore hold fewer entries than the JSON did.
std::optional<Payload> Payload::fromJson(const QJsonObject& json) {
    const QJsonValue v = json.value(QStringLiteral("v"));
    const QJsonValue dictionary = json.value(QStringLiteral("dictionary"));
    const QJsonValue snippets = json.value(QStringLiteral("snippets"));
    const QJsonValue styles = json.value(QStringLiteral("styles"));
    if (!v.isDouble() || !dictionary.isArray() || !snippets.isArray() || !styles.isArray())
        return std::nullopt;
    Payload out;
    // A number that is not whole, such as 1.5, becomes 0 here; the version is carried along and
    // not compared with anything.
    out.v = v.toInt();
    // Words from another device are cleaned like any outside text, and entries too long to be
    // words or snippets are left out.
    for (const QJsonValue& word : dictionary.toArray()) {
        if (!word.isString()) return std::nullopt;
        if (const auto cleaned = SafeText::word(word.toString())) out.dictionary << *cleaned;
    }
    for (const QJsonValue& item : snippets.toArray()) {
        const QJsonObject o = item.toObject();
        const auto trigger = string(o, "trigger"), text = string(o, "text");
        // toObject() gives an empty object for an item of another type, so the lookups above are
        // harmless before this check.
        if (!item.isObject() || !trigger || !text) return std::nullopt;
        if (const auto cleaned = SafeText::snippet(*trigger, *text))
            out.snippets.append({cleaned->first, cleaned->second});
    }
    for (const QJsonValue& item : styles.toArray()) {
        const QJsonObject o = item.toObject();
        const auto app = string(o, "app"), name = string(o, "name"), tone = string(o, "tone");
        if (!item.isObject() || !app || !name || !tone) return std::nullopt;
        // Only the display name is cleaned and shortened; app and tone are taken over as they
        // came.
        out.styles.append({*app, SafeText::name(*name, SafeText::maxWordCharacters), *tone});
    }
    return out;
}

QString newCode() {
    const QByteArray random = Crypto::randomBytes(codeLength);
    // An empty code tells the caller that too few random bytes were had; a shorter code would fail
    // normalize().
    if (random.size() != codeLength) return {};
    QString code;
    // 256 is a multiple of 32, so the low five bits pick every character equally often.
    for (char byte : random)
        code.append(QLatin1Char(alphabet[quint8(byte) & 31]));
    return code;
}

// "r5tw-h8nb-3zpy-k6vm" loses its dashes and becomes "R5TWH8NB3ZPYK6VM". Keys are derived from
// this form, so different spellings of one code lead to the same document.
std::optional<QString> normalize(const QString& typed) {
    QString code;
    for (QChar c : typed.toUpper()) {
        if (c.unicode() >= 128 || !c.isLetterOrNumber()) continue;
        if (c == QLatin1Char('O'))
            c = QLatin1Char('0');
        else if (c == QLatin1Char('I') || c == QLatin1Char('L'))
            c = QLatin1Char('1');
        code.append(c);
    }
    if (code.size() != codeLength) return std::nullopt;
    // After the replacements above, U is the one ASCII letter that can still fail here.
    for (QChar c : code)
        if (!QByteArrayView(alphabet).contains(char(c.unicode()))) return std::nullopt;
    return code;
}

QString pretty(const QString& code) {
    QStringList groups;
    for (qsizetype i = 0; i < code.size(); i += 4)
        groups << code.mid(i, 4);
    return groups.join(QLatin1Char('-'));
}

std::optional<Keys> keys(const QString& code) {
    const auto canonical = normalize(code);
    if (!canonical) return std::nullopt;
    // The 64 bytes are split in two: the first 32 become the AES key, and the id is the hash of
    // the other 32. The id names the document at the service without containing any part of the
    // key.
    const auto derived = Crypto::pbkdf2Sha256(canonical->toUtf8(), saltBytes(), iterations, 64);
    if (!derived) return std::nullopt;
    return Keys{derived->left(32),
                QString::fromLatin1(Crypto::sha256Hex(QByteArrayView(*derived).sliced(32)))};
}

std::optional<QString> seal(const QByteArray& key, const Payload& payload) {
    const QByteArray json = QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);
    const auto box = Crypto::sealAesGcm(key, json, saltBytes());
    if (!box) return std::nullopt;
    return QString::fromLatin1(box->toBase64());
}

// Bad base64, a failed authentication, broken JSON and a document of the wrong shape all give the
// same empty result, so a caller cannot tell a wrong code from damaged data.
std::optional<Payload> open(const QByteArray& key, const QString& stored) {
    const auto box = Crypto::decodeBase64Strict(stored.trimmed().toLatin1());
    if (!box) return std::nullopt;
    const auto plain = Crypto::openAesGcm(key, *box, saltBytes());
    if (!plain) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*plain, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return Payload::fromJson(document.object());
}

// On a clash the local entry wins: local "Berlin" stays when the remote has "berlin", and a shared
// trigger keeps its local text. Remote entries beyond a list's limit are left out, while local
// ones stay even when they exceed it.
Payload merge(const Payload& local, const Payload& remote) {
    Payload out = local;
    SyncLists::addMissing(
        out.dictionary, remote.dictionary, [](const QString& w) { return w.toLower(); }, SyncLists::wordLimit,
        SyncLists::textBytes);
    SyncLists::addMissing(
        out.snippets, remote.snippets, [](const SyncSnippet& s) { return s.trigger.toLower(); },
        SyncLists::snippetLimit,
        [](const SyncSnippet& s) { return SyncLists::textBytes(s.trigger + s.text); });
    SyncLists::addMissing(
        out.styles, remote.styles, [](const Style& s) { return s.app.toLower(); }, SyncLists::ruleLimit,
        [](const Style& s) { return SyncLists::textBytes(s.app + s.name + s.tone); });
    return out;
}

bool same(const Payload& a, const Payload& b) {
    const auto word = [](const QString& w) { return w.toLower(); };
    // The text is compared with its case, so one trigger with two different texts counts as a
    // difference, although merge() would treat both as the same entry.
    const auto snippet = [](const SyncSnippet& s) { return s.trigger.toLower() + separator + s.text; };
    // The display name is left out, so a style that differs only in its name counts as the same.
    const auto style = [](const Style& s) { return s.app.toLower() + separator + s.tone; };
    return SyncLists::keys(a.dictionary, word) == SyncLists::keys(b.dictionary, word) &&
           SyncLists::keys(a.snippets, snippet) == SyncLists::keys(b.snippets, snippet) &&
           SyncLists::keys(a.styles, style) == SyncLists::keys(b.styles, style);
}

} // namespace talvoren::SyncCrypto
