/*
 * Tests a provider's key by asking the endpoint for its models and reporting a KeyStatus through
 * finished. start() numbers the test and lets route() sort the address; a sendable or confirmed
 * one goes to ask() on a pool thread, the others are refused at once. The answer comes back to
 * this object and is compared with m_generation, which start(), forget() and the destructor
 * advance.
 */
#include "settings-window/KeyTest.h"

#include "platform/Async.h"
#include "settings/Keychain.h"
#include "speech/OpenAICompatible.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <QtConcurrent>

namespace talvoren {

namespace {

KeyStatus ask(const ProviderEndpoint& endpoint) {
    try {
        HttpRequest request = OpenAICompatible::request(endpoint, QStringLiteral("/models"));
        request.method = "GET";
        // The reply is dropped: returning without an exception is all that counts as success.
        OpenAICompatible::send(request);
        return KeyStatus::ok();
    } catch (const APIError& error) {
        return KeyStatus::failed(error.message());
    } catch (const HttpError& error) {
        return KeyStatus::failed(error.message());
    } catch (const std::exception& error) {
        return KeyStatus::failed(QString::fromUtf8(error.what()));
    }
}

} // namespace

KeyTest::~KeyTest() {
    // A test still on its way reports into nothing; the thread pool lets it finish on its own.
    ++m_generation;
}

bool KeyTest::isLoopback(const QString& host) {
    const QString h = host.toLower();
    if (h == QLatin1String("localhost")) return true;
    if (h == QLatin1String("::1") || h == QLatin1String("[::1]")) return true;
    // 127.0.0.0/8, written as four decimal parts.
    const QStringList parts = h.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || value < 0 || value > 255) return false;
    }
    return parts[0] == QLatin1String("127");
}

KeyTest::Route KeyTest::route(const ProviderEndpoint& endpoint) {
    const QUrl url(endpoint.baseURL + QStringLiteral("/models"), QUrl::StrictMode);
    // "example.com/v1" parses as a relative address without a scheme and ends here;
    // "localhost:8080/v1" parses with the scheme "localhost" and is unsupported below.
    if (!url.isValid() || url.scheme().isEmpty()) return Route::badURL;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return Route::unsupportedScheme;
    // A key the keyring has yet to give goes out too, once it answers.
    const bool keyed = !endpoint.apiKey.isEmpty() || Keychain::keyOnItsWay(endpoint.provider);
    if (scheme == QLatin1String("http") && keyed && !isLoopback(url.host())) return Route::asksFirst;
    return Route::send;
}

void KeyTest::start(const ProviderEndpoint& endpoint) {
    // Numbered before routing, so even a refused test supersedes one still running.
    const quint64 generation = ++m_generation;
    switch (route(endpoint)) {
    case Route::badURL:
        Q_EMIT finished(KeyStatus::failed(APIError::badURL().message()));
        return;
    case Route::unsupportedScheme:
        Q_EMIT finished(KeyStatus::failed(QStringLiteral("Only http and https addresses can be tested")));
        return;
    case Route::asksFirst: {
        const QString host = QUrl(endpoint.baseURL).host();
        // With no callback set, the answer counts as no.
        if (!confirmPlainHttp || !confirmPlainHttp(host)) {
            Q_EMIT finished(KeyStatus::failed(
                QStringLiteral("Not tested: %1 doesn't use https, so the key would travel unencrypted")
                    .arg(host)));
            return;
        }
        break;
    }
    case Route::send:
        break;
    }
    // A quick answer still comes after "Checking…": the continuation never runs inside start().
    Async::then(QtConcurrent::run([endpoint] { return ask(endpoint); }), this,
                [this, generation](const KeyStatus& status) {
                    // If test 2 started while test 1 ran, 1 no longer equals 2 and its answer is
                    // dropped.
                    if (generation == m_generation) Q_EMIT finished(status);
                });
}

} // namespace talvoren
