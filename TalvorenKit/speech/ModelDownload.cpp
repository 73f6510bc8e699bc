#include "speech/ModelDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace talvoren {

namespace ModelDownload {

namespace {

constexpr qint64 readPiece = 8 * 1024 * 1024;

struct Transfer {
    QFile* file = nullptr;
    const Progress* progress = nullptr;
    bool writeFailed = false;
    int responses = 0;
    QMap<QByteArray, QByteArray> first;
    QMap<QByteArray, QByteArray> current;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        ++t->responses;
        t->current.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        t->current.insert(name, value);
        if (t->responses == 1) t->first.insert(name, value);
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = qint64(size * count);
    if (t->file->write(data, n) != n) {
        t->writeFailed = true;
        return 0;
    }
    return size_t(n);
}

int onProgress(void* user, curl_off_t expected, curl_off_t written, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (*t->progress) (*t->progress)(qint64(written), qint64(expected));
    return 0;
}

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
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()).toStdString());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex());
}

// An ETag value without quotes and the weak marker.
QString tagValue(const QByteArray& raw) {
    QByteArray v = raw.trimmed();
    if (v.startsWith("W/")) v = v.mid(2);
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return QString::fromLatin1(v).toLower();
}

bool isHex(const QString& s, qsizetype length) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return s.size() == length && hex.match(s).hasMatch();
}

} // namespace

Response fetch(const QString& url, const Headers& headers, const Progress& progress, const QString& tempFolder) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
    QDir().mkpath(tempFolder);
    QTemporaryFile file(QDir(tempFolder).filePath(QStringLiteral("talvoren-download-XXXXXX")));
    if (!file.open())
        throw Error(QStringLiteral("Couldn't create a temporary file: %1").arg(file.errorString()).toStdString());

    Transfer transfer;
    transfer.file = &file;
    transfer.progress = &progress;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).constData());
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer ends after a minute below 1 byte/s rather than hanging for ever.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(curl.get());
    curl_slist_free_all(list);
    if (code != CURLE_OK) {
        const QString reason = transfer.writeFailed ? file.errorString() : QString::fromUtf8(curl_easy_strerror(code));
        throw Error(QStringLiteral("Download of %1 failed: %2").arg(url, reason).toStdString());
    }
    if (!file.flush())
        throw Error(QStringLiteral("Couldn't write the download: %1").arg(file.errorString()).toStdString());

    Response response;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.firstHeaders = transfer.first;
    response.finalHeaders = transfer.current;
    file.setAutoRemove(false);
    response.temporaryFile = file.fileName();
    return response;
}

QString sha256(const QString& path) { return digestOf(path, EVP_sha256(), {}); }

QString gitBlobSha1(const QString& path) {
    const QFileInfo info(path);
    return digestOf(path, EVP_sha1(), "blob " + QByteArray::number(info.size()) + '\0');
}

bool verify(const QString& path, const QString& pinnedSha256, const Response& response) {
    if (!pinnedSha256.isEmpty()) return sha256(path) == pinnedSha256.toLower();
    // Large files are stored apart from git and the hub names their SHA-256; small ones are git
    // objects and it names their git id.
    for (const QByteArray& header : {QByteArrayLiteral("x-linked-etag"), QByteArrayLiteral("etag")}) {
        const QString tag = tagValue(response.firstHeaders.value(header));
        if (isHex(tag, 64)) return sha256(path) == tag;
        if (header == "etag" && isHex(tag, 40)) return gitBlobSha1(path) == tag;
    }
    return false;
}

void place(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (QFileInfo::exists(to)) throw Error(QStringLiteral("%1 already exists").arg(to).toStdString());
    // A hard link never replaces an existing file; the source goes once the link stands.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return;
    }
    if (errno == EEXIST) throw Error(QStringLiteral("%1 already exists").arg(to).toStdString());
    if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP)
        throw Error(QStringLiteral("Couldn't move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    // Another file system: copy beside the target, then link the copy into place the same way.
    const QString staging = QDir(QFileInfo(to).absolutePath()).filePath(QStringLiteral(".") + QFileInfo(to).fileName() + QStringLiteral(".partial"));
    QFile::remove(staging);
    if (!QFile::copy(from, staging))
        throw Error(QStringLiteral("Couldn't copy %1 to %2").arg(from, to).toStdString());
    const QByteArray staged = QFile::encodeName(staging);
    const int linked = ::link(staged.constData(), target.constData());
    const int error = errno;
    ::unlink(staged.constData());
    if (linked != 0) {
        if (error == EEXIST) throw Error(QStringLiteral("%1 already exists").arg(to).toStdString());
        throw Error(QStringLiteral("Couldn't move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(error))).toStdString());
    }
    ::unlink(source.constData());
}

} // namespace ModelDownload

namespace ModelHub {

QString endpoint() {
    QString value = qEnvironmentVariable("HF_ENDPOINT");
    if (value.isEmpty()) value = QStringLiteral("https://huggingface.co");
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

std::optional<QByteArray> token() {
    const QByteArray fromEnvironment = qgetenv("HF_TOKEN").trimmed();
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    QString home = qEnvironmentVariable("HF_HOME");
    if (home.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
        home = cache + QStringLiteral("/huggingface");
    }
    QFile file(home + QStringLiteral("/token"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = file.readAll().trimmed();
        if (!stored.isEmpty()) return stored;
    }
    return std::nullopt;
}

QString resolveUrl(const QString& repo, const QString& file, const QString& revision) {
    return endpoint() + QLatin1Char('/') + repo + QStringLiteral("/resolve/") + revision + QLatin1Char('/') +
           QString::fromUtf8(QUrl::toPercentEncoding(file, "/"));
}

ModelDownload::Headers authorization() {
    if (auto t = token()) return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + *t}};
    return {};
}

} // namespace ModelHub

} // namespace talvoren
