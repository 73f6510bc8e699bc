/*
 * Exercises the chain from a typed sync code to a merged document. A code is normalised and turned
 * into a key and an id, the key seals a Payload as JSON inside AES-GCM and Base64, and opened
 * documents are parsed, cleaned and then merged or compared. Key derivation and encryption are
 * checked against python3 with hashlib and the cryptography package, since a round trip through
 * the same code would also pass if both directions shared a mistake. The tests share no state:
 * sample() builds a fresh document on each call, so they can run in any order.
 */
#include "web/SyncCrypto.h"
#include "platform/Crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using SyncCrypto::Payload;

// Runs a few lines of python3 with the arguments and gives its standard output.
QByteArray python(const QString& script, const QStringList& arguments) {
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function. When
    // python3 is absent or the script fails, the test therefore goes on with whatever was printed,
    // and callers must check the number of fields before they index them. Trimming removes the
    // newline print adds, which would otherwise stay on the last field.
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().trimmed();
}

// One entry or more in every list, because the tests below index the first of each. The accented
// word puts multi-byte UTF-8 through the JSON and the encryption.
Payload sample() {
    Payload p;
    p.dictionary = {QStringLiteral("Kubernetes"), QStringLiteral("Priya"), QStringLiteral("Ünïcode")};
    p.snippets = {{QStringLiteral("my address"), QStringLiteral("12 Park Lane")}};
    p.styles = {{QStringLiteral("com.apple.mail"), QStringLiteral("Mail"), QStringLiteral("formal")}};
    return p;
}

// A code counts once exactly 16 symbols remain after separators and non-ASCII characters are
// dropped and letters are upper-cased. Look-alikes are mapped, not refused: in "oOiIlL0000000000"
// the two o's become 0 and the four i's and l's become 1, giving 00, 1111 and ten zeros. The
// full-width 9 is dropped and not read as a digit, or that row would have 17 symbols.
TEST(SyncCryptoTest, TypedCodesNormaliseOrAreRefused) {
    const QString canonical = QStringLiteral("R5TWH8NB3ZPYK6VM");
    const struct {
        const char* typed;
        std::optional<QString> expected;
    } cases[] = {
        {"R5TWH8NB3ZPYK6VM", canonical},
        {"r5tw-h8nb-3zpy-k6vm", canonical},
        {" R5TW H8NB\t3ZPY K6VM\n", canonical},
        {"R5-TWH8N-B3ZPYK-6VM.", canonical},
        {"R5TWÉH8NB3ZPYK6VM", canonical},            // non-ASCII dropped before counting
        {"R5TWH8NB3ZPYK6V\xef\xbc\x99M", canonical}, // a full-width digit too
        {"oOiIlL0000000000", QStringLiteral("0011110000000000")},
        {"R5TWH8NB3ZPYK6VU", std::nullopt},  // U is not in the alphabet
        {"R5TWH8NB3ZPYK6V", std::nullopt},   // 15
        {"R5TWH8NB3ZPYK6VMM", std::nullopt}, // 17
        {" -- ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncCrypto::normalize(QString::fromUtf8(c.typed)), c.expected) << c.typed;
}

// Grouping does no validation: six characters give a full group and a short one, and an empty
// string gives no dash.
TEST(SyncCryptoTest, DisplayFormGroupsByFour) {
    EXPECT_EQ(SyncCrypto::pretty(QStringLiteral("R5TWH8NB3ZPYK6VM")), QStringLiteral("R5TW-H8NB-3ZPY-K6VM"));
    EXPECT_EQ(SyncCrypto::pretty(QStringLiteral("ABCDEF")), QStringLiteral("ABCD-EF"));
    EXPECT_EQ(SyncCrypto::pretty(QString()), QString());
}

// A new code must already be its own normal form, so it has 16 upper-case symbols without dashes
// or look-alikes, and what is stored equals what a user's typing normalises to.
TEST(SyncCryptoTest, NewCodesAreCanonicalAndDiffer) {
    QSet<QChar> seen;
    QSet<QString> codes;
    for (int i = 0; i < 64; ++i) {
        const QString code = SyncCrypto::newCode();
        EXPECT_EQ(SyncCrypto::normalize(code), code);
        codes.insert(code);
        for (QChar c : code)
            seen.insert(c);
    }
    // With 32 symbols in 16 places there are 2^80 codes, so a repeat among 64 means a broken
    // generator. The symbol check is just as steady: one given symbol stays missing from 1024 fair
    // draws with a chance of (31/32)^1024, about 10^-14.
    EXPECT_EQ(codes.size(), 64);
    // 1024 characters drawn: every one of the 32 shows up unless the draw is skewed.
    EXPECT_EQ(seen.size(), 32);
}

TEST(SyncCryptoTest, KeysMatchAnIndependentDerivation) {
    // PBKDF2 yields 64 bytes. The first 32 are the encryption key, and the id is the SHA-256 of
    // the other 32 in hex, so the id sent to the service holds no key bytes. Changing the salt,
    // the 200000 rounds or this split would give existing codes other ids and keys, and their
    // stored documents would no longer be found or opened.
    const QString script = QStringLiteral(
        "import hashlib, sys\n"
        "d = hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode(), sys.argv[2].encode(), 200000, 64)\n"
        "print(d[:32].hex(), hashlib.sha256(d[32:]).hexdigest())\n");
    const QList<QByteArray> expected =
        python(script, {QStringLiteral("R5TWH8NB3ZPYK6VM"), QString::fromLatin1(SyncCrypto::salt)})
            .split(' ');
    ASSERT_EQ(expected.size(), 2);
    // keys() normalises before it derives, so both spellings must land on the same document.
    for (const char* typed : {"R5TWH8NB3ZPYK6VM", "r5tw-h8nb-3zpy-k6vm"}) {
        const auto keys = SyncCrypto::keys(QString::fromLatin1(typed));
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->key.toHex(), expected[0]) << typed;
        EXPECT_EQ(keys->id, QString::fromLatin1(expected[1])) << typed;
    }
    // Only the last symbol differs, yet both the id and the key must change. "too short" keeps
    // just eight symbols, so no keys are derived for it.
    const auto other = SyncCrypto::keys(QStringLiteral("R5TWH8NB3ZPYK6VN"));
    ASSERT_TRUE(other);
    EXPECT_NE(other->id, QString::fromLatin1(expected[1]));
    EXPECT_NE(other->key.toHex(), expected[0]);
    EXPECT_FALSE(SyncCrypto::keys(QStringLiteral("too short")));
}

// The sealed box is a 12-byte nonce, the ciphertext and the tag in one run, with the salt as
// authenticated data. Arguments travel as hex because raw bytes may include a zero, which a
// command line cannot carry.
TEST(SyncCryptoTest, SealedBoxesMatchAnIndependentAesGcm) {
    const QByteArray key =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
    const QByteArray plain = QJsonDocument(sample().toJson()).toJson(QJsonDocument::Compact);
    const QString script =
        QStringLiteral("import sys, base64\n"
                       "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                       "key, nonce, plain, aad, theirs = (bytes.fromhex(a) for a in sys.argv[1:6])\n"
                       "g = AESGCM(key)\n"
                       "print((nonce + g.encrypt(nonce, plain, aad)).hex())\n"
                       "print(g.decrypt(theirs[:12], theirs[12:], aad).hex())\n");
    // seal() gives a different result on every call, so its output can't be compared byte for
    // byte. Python decrypts it instead, and the byte comparison below uses the Crypto call that
    // takes a fixed nonce.
    const auto ours = SyncCrypto::seal(key, sample());
    ASSERT_TRUE(ours);
    const QByteArray oursBox = QByteArray::fromBase64(ours->toLatin1());
    const QList<QByteArray> lines =
        python(script,
               {QString::fromLatin1(key.toHex()), QString::fromLatin1(nonce.toHex()),
                QString::fromLatin1(plain.toHex()), QString::fromLatin1(QByteArray(SyncCrypto::salt).toHex()),
                QString::fromLatin1(oursBox.toHex())})
            .split('\n');
    // Stops here if the script printed nothing, for example when its import failed, before
    // lines[1] is read.
    ASSERT_EQ(lines.size(), 2);
    // Same nonce, key and data: the same combined box, byte for byte.
    EXPECT_EQ(Crypto::sealAesGcm(key, nonce, plain, QByteArray(SyncCrypto::salt))->toHex(), lines[0]);
    // Python opened what we sealed, and we open what Python sealed.
    EXPECT_EQ(QByteArray::fromHex(lines[1]), plain);
    EXPECT_EQ(SyncCrypto::open(key, QString::fromLatin1(QByteArray::fromHex(lines[0]).toBase64())), sample());
}

TEST(SyncCryptoTest, OpeningIsStrict) {
    const auto keys = SyncCrypto::keys(QStringLiteral("R5TWH8NB3ZPYK6VM"));
    ASSERT_TRUE(keys);
    const QString first = *SyncCrypto::seal(keys->key, sample());
    const QString second = *SyncCrypto::seal(keys->key, sample());
    // The same document sealed twice must differ, since reusing a nonce under one key breaks
    // AES-GCM.
    EXPECT_NE(first, second);
    EXPECT_EQ(SyncCrypto::open(keys->key, first), sample());
    EXPECT_EQ(SyncCrypto::open(keys->key, second), sample());
    EXPECT_EQ(SyncCrypto::open(keys->key, QStringLiteral("  ") + first + QStringLiteral("\n")), sample());

    // Whitespace around the text is tolerated, but not inside it. Qt's default Base64 decoding
    // skips foreign characters, so this row holds only while open() decodes strictly.
    QString broken = first;
    broken.insert(20, QLatin1Char('\n'));
    QByteArray altered = QByteArray::fromBase64(first.toLatin1());
    // Byte 14 lies past the 12-byte nonce, in the ciphertext. One flipped bit there must fail the
    // tag check.
    altered[14] = char(altered[14] ^ 1);
    const auto otherKeys = SyncCrypto::keys(QStringLiteral("0000000000000000"));
    // 27 bytes is one less than the 28 that a nonce and a 16-byte tag need with no content at all.
    // The padding row cuts the last character and any remaining '=', so its length is never a
    // multiple of four, however long the sample is.
    const struct {
        const char* name;
        QString text;
        QByteArray key;
    } refused[] = {
        {"inner line break", broken, keys->key},
        {"altered byte", QString::fromLatin1(altered.toBase64()), keys->key},
        {"other key", first, otherKeys->key},
        {"too short", QString::fromLatin1(QByteArray(27, 'x').toBase64()), keys->key},
        {"not base64", QStringLiteral("not*base64"), keys->key},
        {"missing padding", first.left(first.size() - 1).remove(QLatin1Char('=')), keys->key},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(SyncCrypto::open(r.key, r.text)) << r.name;

    // Sealed under other authenticated data.
    const QByteArray plain = QJsonDocument(sample().toJson()).toJson(QJsonDocument::Compact);
    // The key is right and only the authenticated data differs, which shows that a box made for
    // another purpose is refused even under the same key.
    const auto foreign = Crypto::sealAesGcm(keys->key, plain, QByteArray("another-salt-16b"));
    EXPECT_FALSE(SyncCrypto::open(keys->key, QString::fromLatin1(foreign->toBase64())));
}

TEST(SyncCryptoTest, DocumentsNeedEveryKeyButNotTheirVersion) {
    const auto keys = SyncCrypto::keys(QStringLiteral("R5TWH8NB3ZPYK6VM"));
    // Seals any JSON object, bypassing Payload, so that the document decrypts properly and only
    // the parser can refuse it.
    const auto sealText = [&](const QJsonObject& object) {
        const QByteArray plain = QJsonDocument(object).toJson(QJsonDocument::Compact);
        return QString::fromLatin1(
            Crypto::sealAesGcm(keys->key, plain, QByteArray(SyncCrypto::salt))->toBase64());
    };
    // A newer version number and an unknown key must not lock this device out. The version is
    // handed on as read.
    QJsonObject v2 = sample().toJson();
    v2.insert(QStringLiteral("v"), 2);
    v2.insert(QStringLiteral("extra"), QStringLiteral("ignored"));
    const auto opened = SyncCrypto::open(keys->key, sealText(v2));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->v, 2);
    EXPECT_EQ(opened->dictionary, sample().dictionary);

    // Each object starts valid and gets one defect. A missing list or a single entry of the wrong
    // type refuses the whole document; the bad entry is not skipped.
    QJsonObject noStyles = sample().toJson();
    noStyles.remove(QStringLiteral("styles"));
    QJsonObject badSnippet = sample().toJson();
    badSnippet.insert(QStringLiteral("snippets"),
                      QJsonArray{QJsonObject{{QStringLiteral("trigger"), 1},
                                             {QStringLiteral("text"), QStringLiteral("x")}}});
    QJsonObject badWord = sample().toJson();
    badWord.insert(QStringLiteral("dictionary"), QJsonArray{QStringLiteral("a"), 2});
    for (const QJsonObject& object : {noStyles, badSnippet, badWord})
        EXPECT_FALSE(SyncCrypto::open(keys->key, sealText(object)));

    // Another device's words are cleaned of hidden controls and direction changes; entries too
    // long to be words or snippets stay out.
    QJsonObject dirty = sample().toJson();
    // The first two words survive without their hidden characters and outer space. The third is
    // empty once cleaned and the fourth is too long, so both are left out while the document still
    // opens.
    dirty.insert(QStringLiteral("dictionary"),
                 QJsonArray{QStringLiteral("\u202Eevil"), QStringLiteral(" ok\x1b\x07"),
                            QStringLiteral("\u2066"), QString(100'000, QLatin1Char('w'))});
    // Only the escape character goes: the line break stays, and "[2J" remains as ordinary text.
    // The text of 10,001 characters drops its whole snippet and is not cut to fit.
    dirty.insert(QStringLiteral("snippets"),
                 QJsonArray{QJsonObject{{QStringLiteral("trigger"), QStringLiteral("sig\u202E")},
                                        {QStringLiteral("text"), QStringLiteral("Best\n\x1b[2J")}},
                            QJsonObject{{QStringLiteral("trigger"), QStringLiteral("long")},
                                        {QStringLiteral("text"), QString(10'001, QLatin1Char('e'))}}});
    dirty.insert(QStringLiteral("styles"),
                 QJsonArray{QJsonObject{{QStringLiteral("app"), QStringLiteral("com.x")},
                                        {QStringLiteral("name"), QStringLiteral("\u202EX\x07")},
                                        {QStringLiteral("tone"), QStringLiteral("formal")}}});
    const auto cleaned = SyncCrypto::open(keys->key, sealText(dirty));
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->dictionary, (QStringList{"evil", "ok"}));
    ASSERT_EQ(cleaned->snippets.size(), 1);
    EXPECT_EQ(cleaned->snippets[0].trigger, "sig");
    EXPECT_EQ(cleaned->snippets[0].text, "Best\n[2J");
    ASSERT_EQ(cleaned->styles.size(), 1);
    EXPECT_EQ(cleaned->styles[0].name, "X");
}

TEST(SyncCryptoTest, MergeAddsRemoteEntriesWhoseKeysAreNew) {
    Payload local;
    local.dictionary = {QStringLiteral("Priya"), QStringLiteral("priya"), QStringLiteral("GraphQL")};
    local.snippets = {{QStringLiteral("Sig"), QStringLiteral("local text")}};
    local.styles = {{QStringLiteral("com.Slack"), QStringLiteral("Slack"), QStringLiteral("casual")}};
    Payload remote;
    remote.v = 7;
    remote.dictionary = {QStringLiteral("PRIYA"), QStringLiteral("Kafka"), QStringLiteral("kafka"),
                         QStringLiteral("Straße")};
    remote.snippets = {{QStringLiteral("sig"), QStringLiteral("remote text")},
                       {QStringLiteral("addr"), QStringLiteral("1 Road")}};
    remote.styles = {{QStringLiteral("com.slack"), QStringLiteral("Slack!"), QStringLiteral("formal")},
                     {QStringLiteral("com.apple.mail"), QStringLiteral("Mail"), QStringLiteral("formal")}};

    // Local entries come first and unchanged, even "Priya" beside "priya". Remote ones are matched
    // without case by word, trigger or app, also against those just added, so "kafka" is skipped
    // after "Kafka". On a match the local text or tone wins, and the version comes out as 1, not
    // the remote's 7.
    const Payload merged = SyncCrypto::merge(local, remote);
    EXPECT_EQ(merged.v, 1);
    EXPECT_EQ(merged.dictionary, (QStringList{"Priya", "priya", "GraphQL", "Kafka", "Straße"}));
    ASSERT_EQ(merged.snippets.size(), 2);
    EXPECT_EQ(merged.snippets[0].text, QStringLiteral("local text"));
    EXPECT_EQ(merged.snippets[1].trigger, QStringLiteral("addr"));
    ASSERT_EQ(merged.styles.size(), 2);
    EXPECT_EQ(merged.styles[0].tone, QStringLiteral("casual"));
    EXPECT_EQ(merged.styles[1].app, QStringLiteral("com.apple.mail"));
}

// Another device may send lists of any length; what a round adds stays within the bounds the
// settings and the sealed document must keep, round after round, and the sealed merge stays below
// the 8 MB every device reads back. What this device had is kept whole.
TEST(SyncCryptoTest, MergeAddsOnlyWithinTheListsBounds) {
    // The text must be no longer than the length for the result to have exactly that length.
    const auto padded = [](const QString& text, int length) {
        return text + QString(length - int(text.size()), QLatin1Char('x'));
    };
    Payload merged;
    // Each round offers new entries, with the round number in their words, triggers and apps, and
    // feeds the last result back in as the local side. It brings 4,000,000 characters of words,
    // 4,000,000 of snippets and 1,800,000 of app ids. Counts alone would not hold the size down:
    // 2,000 snippets of 10,000 characters are already 20,000,000, so the merge must also limit the
    // total.
    for (int round = 0; round < 4; ++round) {
        Payload remote;
        for (int i = 0; i < 40'000; ++i)
            remote.dictionary << padded(QStringLiteral("w%1-%2-").arg(round).arg(i), 100);
        for (int i = 0; i < 400; ++i)
            remote.snippets.append({QStringLiteral("s%1-%2").arg(round).arg(i), padded(QString(), 10'000)});
        for (int i = 0; i < 3; ++i)
            remote.styles.append(
                {padded(QStringLiteral("com.r%1.%2.").arg(round).arg(i), 600'000), "App", "formal"});
        merged = SyncCrypto::merge(merged, remote);
        EXPECT_LE(merged.dictionary.size(), 20'000);
        EXPECT_LE(merged.snippets.size(), 2'000);
        const std::optional<QString> sealed = SyncCrypto::seal(QByteArray(32, 'k'), merged);
        ASSERT_TRUE(sealed);
        EXPECT_LT(sealed->size(), 6 * 1024 * 1024) << "round " << round;
    }
    // Without these, a merge that added nothing at all would pass the limits above.
    EXPECT_FALSE(merged.dictionary.isEmpty());
    EXPECT_FALSE(merged.snippets.isEmpty());

    // The local list is already past the 20,000 limit. The limit governs additions only, so all
    // 25,000 words stay and the remote one is turned away.
    Payload full;
    for (int i = 0; i < 25'000; ++i)
        full.dictionary << QStringLiteral("mine%1").arg(i);
    Payload more;
    more.dictionary = {QStringLiteral("theirs")};
    EXPECT_EQ(SyncCrypto::merge(full, more).dictionary, full.dictionary) << "kept whole, nothing added";
}

TEST(SyncCryptoTest, SameComparesContentNotOrderRepeatsOrCase) {
    const Payload base = sample();
    // Applies one change to a copy, so each row differs from the base in just the way its name
    // says.
    const auto with = [&](const std::function<void(Payload&)>& change) {
        Payload p = base;
        change(p);
        return p;
    };
    const struct {
        const char* name;
        Payload other;
        bool same;
    } cases[] = {
        {"reordered and repeated", with([](Payload& p) {
             // After the reversal the former last word is first, and it is appended again: four
             // entries, still three distinct words.
             std::reverse(p.dictionary.begin(), p.dictionary.end());
             p.dictionary << p.dictionary.first();
             p.snippets << p.snippets.first();
         }),
         true},
        {"case of word, trigger and app", with([](Payload& p) {
             p.dictionary[0] = p.dictionary[0].toUpper();
             p.snippets[0].trigger = QStringLiteral("MY ADDRESS");
             p.styles[0].app = QStringLiteral("COM.APPLE.MAIL");
         }),
         true},
        {"style name and version", with([](Payload& p) {
             // An app's display name and the document version do not count as content. Snippet
             // text and tone do, although merge keeps the local ones, so two documents can still
             // differ after a merge that added nothing.
             p.styles[0].name = QStringLiteral("Apple Mail");
             p.v = 3;
         }),
         true},
        {"snippet text", with([](Payload& p) { p.snippets[0].text = QStringLiteral("13 Park Lane"); }),
         false},
        {"style tone", with([](Payload& p) { p.styles[0].tone = QStringLiteral("casual"); }), false},
        {"extra word", with([](Payload& p) { p.dictionary << QStringLiteral("new"); }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncCrypto::same(base, c.other), c.same) << c.name;
}

} // namespace
} // namespace talvoren
