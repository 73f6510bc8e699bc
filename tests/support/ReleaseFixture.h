#pragma once

#include <QByteArray>
#include <QString>

namespace talvoren::testing {

// A release the way the maker publishes one, signed with a throw-away Ed25519 key made per
// fixture: a .tar.gz of a "Talvoren" folder (VERSION, bin/talvoren) and its detached signature.
class ReleaseFixture {
public:
    ReleaseFixture();
    ~ReleaseFixture();
    ReleaseFixture(const ReleaseFixture&) = delete;
    ReleaseFixture& operator=(const ReleaseFixture&) = delete;

    // The public key, 32 raw bytes and as the base64 TALVOREN_RELEASE_KEY takes.
    QByteArray publicKey() const;
    QByteArray publicKeyBase64() const { return publicKey().toBase64(); }

    // The archive of a copy whose VERSION file says `version`; `extraEntry` adds one more top
    // entry beside "Talvoren" (for archives that must be refused); `zeros` adds a file of that
    // many zero bytes inside, which packs to a thousandth of its size.
    QByteArray archive(const QString& version, const QString& extraEntry = {}, qint64 zeros = 0) const;
    QByteArray sign(const QByteArray& message) const;

private:
    struct Key;
    Key* m_key;
};

} // namespace talvoren::testing
