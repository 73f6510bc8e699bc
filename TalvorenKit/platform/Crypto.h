#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace talvoren {

// The few cryptographic primitives the program needs, on the system's crypto library.
//
// Contract: pure functions, safe on any thread. Failures give no value (or an empty array);
// they carry no detail on purpose, so nothing about keys or plaintext leaks into messages.
namespace Crypto {

inline constexpr int gcmNonceSize = 12;
inline constexpr int gcmTagSize = 16;

// `count` bytes from the system's secure generator; empty when it fails.
QByteArray randomBytes(int count);

QByteArray sha256(QByteArrayView data);
// Lower-case hexadecimal, two digits per byte.
QByteArray sha256Hex(QByteArrayView data);

std::optional<QByteArray> pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations,
                                       int length);

// AES-256-GCM in its combined form: nonce (12 bytes), ciphertext, tag (16 bytes). The first form
// draws a new random nonce.
std::optional<QByteArray> sealAesGcm(QByteArrayView key, QByteArrayView plaintext, QByteArrayView aad);
std::optional<QByteArray> sealAesGcm(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                     QByteArrayView aad);
// Fails for a box shorter than nonce and tag, another key or other authenticated data, and any
// altered byte.
std::optional<QByteArray> openAesGcm(QByteArrayView key, QByteArrayView box, QByteArrayView aad);

// Whether `signature` (64 bytes) is the Ed25519 signature of `message` by `publicKey` (32 raw bytes).
bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// Standard base64 with padding and nothing else: any character outside the alphabet (a line
// break or a space included), a missing or misplaced "=", or stray bits in the last group fail.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

} // namespace Crypto

} // namespace talvoren
