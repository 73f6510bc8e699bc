#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace talvoren {

// Fetching model files from the model hub: the transfer into a temporary file, the digest check
// and the placing into a model folder.
namespace ModelDownload {

// A transport or file-system failure, with a sentence for the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Response {
    long status = 0;
    QString temporaryFile; // the body; the caller removes or places it
    // Header names in lower case. The hub answers a large file with a redirect whose own headers
    // carry the file's digest, so the headers of the first answer are kept apart.
    QMap<QByteArray, QByteArray> firstHeaders;
    QMap<QByteArray, QByteArray> finalHeaders;
};

using Progress = std::function<void(qint64 written, qint64 expected)>;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// GETs the URL (following redirects) into a new file in tempFolder. Throws Error on a transport
// failure; any HTTP status is returned. `expected` is 0 or less when the size was not announced.
Response fetch(const QString& url, const Headers& headers, const Progress& progress, const QString& tempFolder);

// Lower-case hex digests of a file, read in 8 MiB pieces. Throw Error when the file can't be read.
QString sha256(const QString& path);
// The object id git gives the file's content, which the hub reports for files kept in git itself.
QString gitBlobSha1(const QString& path);

// Whether the file is the one expected: against the pinned SHA-256 when there is one, otherwise
// against the digest the hub reported (X-Linked-Etag or ETag). A file no digest vouches for fails.
bool verify(const QString& path, const QString& pinnedSha256, const Response& response);

// Moves a verified file to its final path. Never replaces an existing file (throws Error then)
// and works across file systems.
void place(const QString& from, const QString& to);

} // namespace ModelDownload

// Where models come from: the hub's address and the user's access token, from the environment
// variables the hub's own tools read.
namespace ModelHub {
QString endpoint();               // HF_ENDPOINT, else the public hub
std::optional<QByteArray> token(); // HF_TOKEN, else the token file under HF_HOME
QString resolveUrl(const QString& repo, const QString& file, const QString& revision = QStringLiteral("main"));
ModelDownload::Headers authorization();
} // namespace ModelHub

} // namespace talvoren
