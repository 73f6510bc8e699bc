#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace talvoren {

// Fetching model files from the model hub: the transfer into a temporary file, the digest check
// and the placing into a model folder.
namespace ModelDownload {

// A file-system failure, with a sentence for the user. Transport failures are HttpError.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the hub says a file's content is: files stored apart from git by their SHA-256, files kept
// in git by their git object id.
struct Digest {
    QString sha256;
    QString gitSha1;
};

struct Response {
    int status = 0;
    QString temporaryFile; // the body; the caller removes or places it
};

using Progress = std::function<void(qint64 written, qint64 expected)>;

// A client for transfers of hundreds of megabytes: only idle time limits them.
std::unique_ptr<HttpClient> client();

// GETs the URL (following redirects) into a new hidden file in tempFolder: callers give the
// destination's folder, so the file moves into place without a copy and never sits in a
// memory-backed temporary folder. Transport failures throw
// HttpError (Cancelled when the token is cancelled); any HTTP status is returned. `expected` is 0
// or less when the size was not announced.
// A reply past `maxBytes` stops there and throws HttpError (replyTooLarge), the file removed.
// A write that fails throws Error, saying so when the disk is full.
Response fetch(HttpClient& http, const QString& url, const HttpHeaders& headers, const Progress& progress,
               const QString& tempFolder, qint64 maxBytes, const CancellationToken& cancel = {});

// Lower-case hex digests of a file, read in 8 MiB pieces. Throw Error when the file can't be read.
QString sha256(const QString& path);
// The object id git gives the file's content.
QString gitBlobSha1(const QString& path);

// Whether the file is the one expected: against the pinned SHA-256 when there is one, otherwise
// against what the hub reported. A file nothing vouches for fails.
bool verify(const QString& path, const QString& pinnedSha256, const std::optional<Digest>& reported);

// What the hub reports for each of `files`, asked before anything is transferred, so that no file is
// fetched in full only to be refused for want of a digest. Throws Error naming a file the hub gives
// no usable digest for (also when it doesn't answer); HttpError on a transport failure.
QHash<QString, Digest> requireDigests(HttpClient& http, const QString& repo, const QStringList& files);

// Moves a verified file to its final path. Never replaces an existing file (throws Error then)
// and works across file systems.
void place(const QString& from, const QString& to);

} // namespace ModelDownload

// Where models come from: the hub's address and the user's access token, from the environment
// variables the hub's own tools read.
namespace ModelHub {
QString endpoint();                // HF_ENDPOINT, else the public hub
std::optional<QByteArray> token(); // HF_TOKEN, else the token file under HF_HOME
QString resolveUrl(const QString& repo, const QString& file,
                   const QString& revision = QStringLiteral("main"));
HttpHeaders authorization();
// The digest of every file of the repository at the revision, as the hub's model API reports them.
// Throws HttpError on a transport failure; an answer that isn't one gives no digests.
QHash<QString, ModelDownload::Digest> digests(HttpClient& http, const QString& repo,
                                              const QString& revision = QStringLiteral("main"));
} // namespace ModelHub

} // namespace talvoren
