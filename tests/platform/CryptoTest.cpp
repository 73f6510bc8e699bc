/*
 * Checks the crypto helpers against known answers: strict Base64 decoding, SHA-256 as hex, random
 * bytes and Ed25519 verification. Refused Base64 shows as nullopt, a refused signature as false.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

TEST(CryptoTest, Base64DecodingIsStrict) {
    const struct {
        const char* text;
        // nullopt means the whole text is refused: "Zm9v" followed by a newline yields nothing,
        // although its first four characters alone decode to "foo".
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"", QByteArray()},
        {"Zg==", QByteArray("f")},
        {"Zm8=", QByteArray("fo")},
        {"Zm9v", QByteArray("foo")},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"Zm9v\n", std::nullopt},
        {"Zm\n9v", std::nullopt},
        {"Zm9", std::nullopt},
        {"Zg=", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zh==", std::nullopt}, // stray bits in the padded group
        {"Zm9-", std::nullopt}, // URL-safe alphabet is another encoding
        {"Zm 9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Crypto::decodeBase64Strict(QByteArray(c.text)), c.bytes) << c.text;
}

TEST(CryptoTest, Sha256AndRandomBytes) {
    EXPECT_EQ(Crypto::sha256Hex("abc"),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(Crypto::randomBytes(32).size(), 32);
    // Two honest 16-byte draws match with a chance of 1 in 2^128, so a failure means the source
    // repeats itself.
    EXPECT_NE(Crypto::randomBytes(16), Crypto::randomBytes(16));
}

TEST(CryptoTest, Ed25519VerifiesTheStandardVector) {
    // The first test vector of RFC 8032 (empty message).
    const QByteArray key =
        QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature =
        QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
                            "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(Crypto::verifyEd25519(key, QByteArray(), signature));
    EXPECT_FALSE(Crypto::verifyEd25519(key, QByteArray("x"), signature));
    // Ed25519 keys are 32 bytes and signatures 64; either one cut a byte short must give false.
    EXPECT_FALSE(Crypto::verifyEd25519(key.left(31), QByteArray(), signature));
    EXPECT_FALSE(Crypto::verifyEd25519(key, QByteArray(), signature.left(63)));
}

} // namespace
} // namespace talvoren
