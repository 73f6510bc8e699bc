/*
 * Downloads model files to temporary files, checks them against SHA-256 or git blob digests and
 * moves them into place without replacing an existing target. The steps are separate and the
 * caller joins them: require the digests, fetch, look at the returned status, verify, then place.
 * The hub functions at the end supply the addresses, the authorisation header and the digests
 * reported for a repository. File trouble is thrown as an Error with readable text, while an HTTP
 * status other than 200 comes back from the download as a status and from the digest query as an
 * empty result.
 */
#include "speech/ModelDownload.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace talvoren {

namespace ModelDownload {

namespace {

// Hashing in pieces of 8 MiB keeps memory use flat however large the model is.
constexpr qint64 readPiece = 8 * 1024 * 1024;

// Hashes the prefix and then the file's contents. The result is lower-case hex, the form verify
// compares with.
QString digestOf(const QString& path, const EVP_MD* md, const QByteArray& prefix) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()).toStdString());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    EVP_DigestUpdate(ctx.get(), prefix.constData(), size_t(prefix.size()));
    QByteArray piece;
    for (;;) {
        piece = file.read(readPiece);
        if (piece.isEmpty()) break;
        EVP_DigestUpdate(ctx.get(), piece.constData(), size_t(piece.size()));
    }
    // An empty read means either the end or an error; without this check a failed read would give
    // a believable digest of only part of the file.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()).toStdString());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}

// Upper-case digits are refused, so callers lower them first. A digest the hub didn't give is an
// empty string and fails on its length.
bool isHex(const QString& s, qsizetype length) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return s.size() == length && hex.match(s).hasMatch();
}

} // namespace

std::unique_ptr<HttpClient> client() {
    HttpClient::Limits limits;
    limits.requestTimeout = std::chrono::minutes(1);
    limits.resourceTimeout = std::chrono::hours(24);
    return HttpClients::create(limits);
}

// The caller must check the status first: for anything but 200 the file exists but is empty. On
// return the caller owns the file and has to move or delete it.
Response fetch(HttpClient& http, const QString& url, const HttpHeaders& headers, const Progress& progress,
               const QString& tempFolder, qint64 maxBytes, const CancellationToken& cancel) {
    Folders::makePath(tempFolder);
    QTemporaryFile file(QDir(tempFolder).filePath(QStringLiteral(".talvoren-download-XXXXXX")));
    if (!file.open())
        throw Error(
            QStringLiteral("Couldn't create a temporary file: %1").arg(file.errorString()).toStdString());
    HttpRequest request;
    request.url = QUrl(url);
    request.headers = headers;
    request.cancel = cancel;
    // Goes to a file as it arrives; one that never ends stops at the ceiling, not at a full disk.
    request.maxReplyBytes = maxBytes;
    // The chunk handler can only answer false on a failed write, so the reason is kept in
    // writeError and thrown after the stream has returned.
    qint64 written = 0;
    int writeError = 0;
    const HttpResponse head = http.stream(request, [&](const HttpResponse& reply, QByteArrayView chunk) {
        if (reply.status != 200) return true; // an error page is not the file
        // Straight to the file, so a full disk shows as its own error, not as a buffer's.
        for (qsizetype done = 0; done < chunk.size();) {
            // One write may take only part of the chunk, hence the loop; a call interrupted by a
            // signal is simply repeated.
            const ssize_t n = ::write(file.handle(), chunk.data() + done, size_t(chunk.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, so it is counted as a full disk.
                writeError = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += n;
        }
        written += chunk.size();
        // Without a Content-Length the total is 0, which the receiver must take as unknown.
        if (progress) progress(written, reply.header("Content-Length").value_or(QByteArray()).toLongLong());
        return true;
    });
    // Brings out write errors that the system had put off, before the file is handed over. EINVAL
    // means that this kind of file can't be synced, not that data was lost.
    if (writeError == 0 && ::fsync(file.handle()) != 0 && errno != EINVAL) writeError = errno;
    if (writeError != 0)
        throw Error(
            QStringLiteral("Couldn't write the download: %1.").arg(Folders::writeFailure(writeError)).toStdString());
    Response response;
    response.status = head.status;
    // Until here a throw lets the temporary file delete itself; from now on it outlives this
    // function.
    file.setAutoRemove(false);
    response.temporaryFile = file.fileName();
    return response;
}

QString sha256(const QString& path) {
    return digestOf(path, EVP_sha256(), {});
}

// Git hashes a header before the contents: for a file of 12 bytes that is "blob 12", a zero byte
// and then the 12 bytes. The result can be compared with a blob id directly.
QString gitBlobSha1(const QString& path) {
    const QFileInfo info(path);
    return digestOf(path, EVP_sha1(), "blob " + QByteArray::number(info.size()) + '\0');
}

// A pinned digest decides alone, whatever the hub reported. Otherwise SHA-256 goes before the git
// digest, and a mismatch there doesn't fall through to the weaker one. With no usable digest the
// answer is false, so an uncheckable file counts as failed.
bool verify(const QString& path, const QString& pinnedSha256, const std::optional<Digest>& reported) {
    if (!pinnedSha256.isEmpty()) return sha256(path) == pinnedSha256.toLower();
    if (!reported) return false;
    if (isHex(reported->sha256, 64)) return sha256(path) == reported->sha256;
    if (isHex(reported->gitSha1, 40)) return gitBlobSha1(path) == reported->gitSha1;
    return false;
}

// Throws for the first listed file without a well-formed digest. A hub query that came back empty
// ends in the same error. An empty list sends no request, and the result covers the whole
// repository, not just the listed files.
QHash<QString, Digest> requireDigests(HttpClient& http, const QString& repo, const QStringList& files) {
    if (files.isEmpty()) return {};
    const QHash<QString, Digest> reported = ModelHub::digests(http, repo);
    for (const QString& file : files) {
        const Digest d = reported.value(file);
        if (!isHex(d.sha256, 64) && !isHex(d.gitSha1, 40))
            throw Error(QStringLiteral("The model hub didn't give the checksum of %1, so it can't be checked "
                                       "and wasn't downloaded. Try again later.")
                            .arg(file)
                            .toStdString());
    }
    return reported;
}

namespace {

// Moves without ever replacing the target; -1 with errno set when it can't.
int moveNoReplace(const QByteArray& from, const QByteArray& to) {
    // Checks for the target and renames in one atomic step; a separate check would leave a moment
    // for another process to create the target.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These two mean that the flag isn't supported. Others, such as EEXIST and EXDEV, go back to
    // the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without that flag: a hard link never replaces either.
    if (::link(from.constData(), to.constData()) != 0) return -1;
    ::unlink(from.constData());
    // The target is complete by now, so a failure to remove the old name isn't reported.
    return 0;
}

// Takes the error as a number because errno can change during clean-up.
Error moveError(const QString& from, const QString& to, int error) {
    if (error == EEXIST) return Error(QStringLiteral("%1 already exists").arg(to).toStdString());
    return Error(QStringLiteral("Couldn't move %1 to %2: %3")
                     .arg(from, to, QString::fromLocal8Bit(std::strerror(error)))
                     .toStdString());
}

} // namespace

// The target's name never shows a half-written file. Across file systems the copy grows under a
// hidden sibling name, "a.bin" as ".a.bin.partial", and gets the real name only when whole.
void place(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (moveNoReplace(source, target) == 0) return;
    // Only a move between file systems goes on to the copy; an existing target ends here.
    if (errno != EXDEV) throw moveError(from, to, errno);
    // Another file system: copy beside the target, then move the copy in the same way.
    const QFileInfo info(to);
    const QString staging = QDir(info.absolutePath())
                                .filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".partial"));
    // QFile::copy doesn't overwrite, so the remains of an interrupted copy would block every later
    // attempt.
    QFile::remove(staging);
    if (!QFile::copy(from, staging)) {
        QFile::remove(staging);
        throw Error(QStringLiteral("Couldn't copy %1 to %2").arg(from, to).toStdString());
    }
    if (moveNoReplace(QFile::encodeName(staging), target) != 0) {
        // Saved first, since removing the staging file may change errno. The source is still in
        // place when this throws.
        const int error = errno;
        QFile::remove(staging);
        throw moveError(from, to, error);
    }
    ::unlink(source.constData());
}

} // namespace ModelDownload

namespace ModelHub {

QString endpoint() {
    QString value = qEnvironmentVariable("HF_ENDPOINT");
    if (value.isEmpty()) value = QStringLiteral("https://huggingface.co");
    // Callers add their own slash, so trailing ones would double up.
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

// Tries HF_TOKEN, then the token file under HF_HOME, under XDG_CACHE_HOME/huggingface or under
// ~/.cache/huggingface, using the first of these folders that is set. White space is trimmed, as a
// newline from the file would otherwise end up in the header.
std::optional<QByteArray> token() {
    const QByteArray fromEnvironment = qgetenv("HF_TOKEN").trimmed();
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    QString home = qEnvironmentVariable("HF_HOME");
    if (home.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
        home = cache + QStringLiteral("/huggingface");
    }
    // A file that can't be read for whatever reason counts as having no token, and requests then
    // go out without one.
    const Folders::SmallFile file = Folders::readSmallFile(home + QStringLiteral("/token"), 64 * 1024);
    if (file.status == Folders::SmallFile::Status::ok) {
        const QByteArray stored = file.data.trimmed();
        if (!stored.isEmpty()) return stored;
    }
    return std::nullopt;
}

// Slashes in the file's path are kept while other special characters are encoded: "sub dir/a.bin"
// becomes "sub%20dir/a.bin". The repository and revision go in unencoded.
QString resolveUrl(const QString& repo, const QString& file, const QString& revision) {
    return endpoint() + QLatin1Char('/') + repo + QStringLiteral("/resolve/") + revision + QLatin1Char('/') +
           QString::fromUtf8(QUrl::toPercentEncoding(file, "/"));
}

HttpHeaders authorization() {
    if (auto t = token()) return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + *t}};
    return {};
}

QHash<QString, ModelDownload::Digest> digests(HttpClient& http, const QString& repo,
                                              const QString& revision) {
    HttpRequest request;
    request.url = QUrl(endpoint() + QStringLiteral("/api/models/") + repo + QStringLiteral("/revision/") +
                       revision + QStringLiteral("?blobs=true"));
    request.headers = authorization();
    const HttpResponse reply = http.perform(request);
    QHash<QString, ModelDownload::Digest> out;
    // Here and for a body that isn't the expected JSON the result is empty rather than an error;
    // requireDigests turns that into one.
    if (reply.status != 200) return out;
    const QJsonArray siblings =
        QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("siblings")).toArray();
    for (const QJsonValue& v : siblings) {
        const QJsonObject file = v.toObject();
        ModelDownload::Digest digest;
        // Only files stored through LFS have this digest; for others the missing object gives an
        // empty string. The git blob of an LFS file is just its pointer, so blobId doesn't match
        // the downloaded contents there.
        digest.sha256 =
            file.value(QStringLiteral("lfs")).toObject().value(QStringLiteral("sha256")).toString().toLower();
        digest.gitSha1 = file.value(QStringLiteral("blobId")).toString().toLower();
        out.insert(file.value(QStringLiteral("rfilename")).toString(), digest);
    }
    return out;
}

} // namespace ModelHub

} // namespace talvoren
