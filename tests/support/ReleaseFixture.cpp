/*
 * Makes signed release archives for tests. The constructor generates one key pair that lives as
 * long as the fixture, and publicKey() and sign() both work from it, so a signature from one
 * fixture does not verify with another's key. archive() lays out a folder tree in a temporary
 * directory and has `tar` pack it into memory; it does not sign, so its bytes go to sign()
 * separately.
 */
#include "support/ReleaseFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <stdexcept>

namespace talvoren::testing {

struct ReleaseFixture::Key {
    EVP_PKEY* pkey = nullptr;
};

ReleaseFixture::ReleaseFixture() : m_key(new Key) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Keygen allocates the key because `pkey` is still null; the destructor frees it.
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &m_key->pkey) != 1)
        throw std::runtime_error("no Ed25519 key");
    EVP_PKEY_CTX_free(ctx);
}

ReleaseFixture::~ReleaseFixture() {
    EVP_PKEY_free(m_key->pkey);
    delete m_key;
}

QByteArray ReleaseFixture::publicKey() const {
    QByteArray out(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char*>(out.data()), &length);
    return out;
}

QByteArray ReleaseFixture::sign(const QByteArray& message) const {
    QByteArray out(64, '\0');
    size_t length = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest stays null and the message goes in with one
    // call, not in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key->pkey);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    return out;
}

QByteArray ReleaseFixture::archive(const QString& version, const QString& extraEntry, qint64 zeros) const {
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("Talvoren/bin"));
    // The file closes as the lambda returns, so `tar` later reads it in full. The parent folder
    // must exist already.
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile file(root.filePath(path));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    write(QStringLiteral("Talvoren/VERSION"), version.toUtf8() + '\n');
    write(QStringLiteral("Talvoren/bin/talvoren"), "#!/bin/sh\necho talvoren " + version.toUtf8() + "\n");
    QFile::setPermissions(root.filePath(QStringLiteral("Talvoren/bin/talvoren")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (zeros > 0) {
        QFile file(root.filePath(QStringLiteral("Talvoren/share/zeros")));
        root.mkpath(QStringLiteral("Talvoren/share"));
        file.open(QIODevice::WriteOnly);
        // Growing the empty file makes it read as zeros without a buffer of that size.
        file.resize(zeros);
    }
    QStringList entries{QStringLiteral("Talvoren")};
    if (!extraEntry.isEmpty()) {
        write(extraEntry, "stray");
        entries << extraEntry;
    }
    QProcess tar;
    tar.setWorkingDirectory(dir.path());
    // `-` sends the archive to standard output, and the working directory keeps entry names
    // relative.
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czf"), QStringLiteral("-")} + entries);
    tar.waitForFinished(30000);
    return tar.readAllStandardOutput();
}

} // namespace talvoren::testing
