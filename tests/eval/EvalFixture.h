/*
 * Provides evaluation tests with settings, environment variables, output and pauses that live in
 * memory, plus a local server in place of a provider. The constructor fills the standard store
 * first and then builds the settings over it. A test sets env and the server's replies, passes
 * environment() to the evaluation, and afterwards reads printed and pauses.
 */
#pragma once

#include "cli/CLI.h"
#include "settings/AppSettings.h"
#include "speech/Transcriber.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace talvoren::testing {

// The shared settings over memory stores with the custom provider at a fake server on 127.0.0.1,
// and the environment of one evaluation run: its variables, what it printed and how it paused.
class EvalFixture : public ::testing::Test {
protected:
    FakeHttpServer server;
    MemoryPreferences standard;
    MemoryPreferences scratch;
    MemorySecretStore secrets;
    QTemporaryDir folder;
    std::map<std::string, QString> env;
    QStringList printed; // one entry per line
    QList<double> pauses;
    // Declared after the server and the stores, so it is destroyed before them.
    std::unique_ptr<AppSettings> settings;

    EvalFixture() {
        // Retries would really sleep; this makes the wait a no-op. The hook is static, so the
        // destructor puts the previous one back for later tests.
        m_previousWait =
            Transcriber::setRetryWait([](std::chrono::milliseconds, const CancellationToken&) {});
        standard.setValue(QStringLiteral("provider"), QStringLiteral("custom"));
        standard.setValue(QStringLiteral("baseURL.custom"), server.url());
        standard.setValue(QStringLiteral("transcriptionModel.custom"), QStringLiteral("whisper-test"));
        standard.setValue(QStringLiteral("cleanupModel.custom"), QStringLiteral("fast-test"));
        standard.setValue(QStringLiteral("smartModel.custom"), QStringLiteral("smart-test"));
        settings = std::make_unique<AppSettings>(standard, scratch, secrets,
                                                 LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}});
    }
    ~EvalFixture() override { Transcriber::setRetryWait(m_previousWait); }

    // The callbacks capture this fixture, so the result must not outlive it.
    CLI::Environment environment() {
        return {[this](const char* name) -> std::optional<QString> {
                    const auto it = env.find(name);
                    // An unset variable gives nullopt, distinct from one set to an empty value.
                    if (it == env.end()) return std::nullopt;
                    return it->second;
                },
                [this](const QString& text) { printed << text.split(QLatin1Char('\n')); },
                [this](double seconds) { pauses << seconds; }};
    }

    static FakeHttpServer::Response chatAnswer(const QString& content) {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                            {QStringLiteral("content"), content}};
        return FakeHttpServer::Response::json(QJsonObject{
            {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}},
            {QStringLiteral("model"), QStringLiteral("fast-test")}});
    }
    // The user message of a chat request.
    static QString prompt(const FakeHttpServer::Request& request) {
        const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
        // Takes the last message, so system messages before it are skipped; a request without
        // messages gives an empty string.
        return messages.isEmpty() ? QString()
                                  : messages.last().toObject().value(QStringLiteral("content")).toString();
    }

private:
    Transcriber::RetryWait m_previousWait;
};

} // namespace talvoren::testing
