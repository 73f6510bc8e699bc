/*
 * Supplies random bytes, SHA-256, key derivation, AES-256-GCM, Ed25519 checks through OpenSSL, and
 * a hand-written Base64 decoder. The functions share no state; OpenSSL contexts are local to a
 * call and freed by their unique_ptr on each return path. A sealed box is nonce, ciphertext, tag
 * in that order, and openAesGcm cuts it apart by the same sizes. Failure comes back as an empty
 * array, no value or false, depending on the return type.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace talvoren::Crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(QByteArrayView data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}
unsigned char* bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // A failure gives an empty array, so a caller has to compare the size with what it asked for,
    // as sealAesGcm does.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1) return {};
    return out;
}

QByteArray sha256(QByteArrayView data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(out), &length, EVP_sha256(), nullptr) != 1)
        return {};
    return out;
}

// If the digest fails, the text is empty instead of 64 hex digits.
QByteArray sha256Hex(QByteArrayView data) {
    return sha256(data).toHex();
}

std::optional<QByteArray> pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations,
                                       int length) {
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), bytes(salt), int(salt.size()), iterations,
                          EVP_sha256(), length, bytes(out)) != 1)
        return std::nullopt;
    return out;
}

// Draws a new random nonce for each box and leaves the rest to the overload below, which stores it
// in the box.
std::optional<QByteArray> sealAesGcm(QByteArrayView key, QByteArrayView plaintext, QByteArrayView aad) {
    const QByteArray nonce = randomBytes(gcmNonceSize);
    if (nonce.size() != gcmNonceSize) return std::nullopt;
    return sealAesGcm(key, nonce, plaintext, aad);
}

// The caller must not repeat a nonce under the same key: GCM then loses both secrecy and its
// protection against forgery.
std::optional<QByteArray> sealAesGcm(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                     QByteArrayView aad) {
    if (key.size() != 32 || nonce.size() != gcmNonceSize) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    int length = 0;
    // A null output marks these bytes as authenticated only. They go in before the plaintext and
    // are not stored in the box, so the opener must supply the same ones.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return std::nullopt;
    // GCM adds no padding, so the ciphertext is as long as the plaintext: 5 bytes make a box of
    // gcmNonceSize + 5 + gcmTagSize.
    QByteArray box(gcmNonceSize + plaintext.size() + gcmTagSize, Qt::Uninitialized);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    unsigned char* cipher = bytes(box) + gcmNonceSize;
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plaintext), int(plaintext.size())) != 1)
        return std::nullopt;
    // Writes no further bytes in GCM but completes the tag, which can be read only after this
    // step.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + plaintext.size(), &length) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, gcmTagSize, cipher + plaintext.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> openAesGcm(QByteArrayView key, QByteArrayView box, QByteArrayView aad) {
    // A box of just nonce and tag is accepted: it is what sealing an empty plaintext gives.
    if (key.size() != 32 || box.size() < gcmNonceSize + gcmTagSize) return std::nullopt;
    const QByteArrayView nonce = box.first(gcmNonceSize);
    const QByteArrayView cipher = box.sliced(gcmNonceSize, box.size() - gcmNonceSize - gcmTagSize);
    // Copied because the control call below takes a non-const pointer.
    QByteArray tag = box.last(gcmTagSize).toByteArray();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    int length = 0;
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return std::nullopt;
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    if (!cipher.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, gcmTagSize, tag.data()) != 1)
        return std::nullopt;
    // The tag is compared here, so it had to be set before. Until this succeeds the decrypted
    // bytes are unverified and must not leave the function.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + cipher.size(), &length) != 1) return std::nullopt;
    return plain;
}

bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(publicKey.size())),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a valid signature; 0 and negative error codes both become false.
    return EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(message),
                            size_t(message.size())) == 1;
}

// Whitespace, the URL-safe alphabet and absent padding are all refused. Empty text decodes to an
// empty array, which differs from no value.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
    if (text.size() % 4 != 0) return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding only closes the last group, and only in its last one or two places.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                values[j] = 0;
                continue;
            }
            // A character after padding, as in "TQ=A", is refused.
            if (padding > 0) return std::nullopt;
            values[j] = base64Value(c);
            if (values[j] < 0) return std::nullopt;
        }
        // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, giving 0x4D616E, the bytes of
        // "Man".
        const quint32 group = quint32(values[0]) << 18 | quint32(values[1]) << 12 | quint32(values[2]) << 6 |
                              quint32(values[3]);
        // Unused bits of a padded group must be zero, so each text has exactly one reading.
        if ((padding == 1 && (values[2] & 0x3)) || (padding == 2 && (values[1] & 0xF))) return std::nullopt;
        // Each padding sign drops one byte: "TQ==" yields just "M", while "TR==" was refused above
        // because R is 17 and leaves an unused bit set.
        out.append(char(group >> 16));
        if (padding < 2) out.append(char(group >> 8 & 0xFF));
        if (padding < 1) out.append(char(group & 0xFF));
    }
    return out;
}

} // namespace talvoren::Crypto
