/*
 * Gathers one feedback message and delivers it on a worker thread, holding the state a view shows
 * meanwhile. Each setter emits changed() only when its value differs. send() builds the JSON body
 * on the calling thread and hands it to the injected delivery function; the callback then records
 * either a failure text or success and emits changed() once more.
 */
#include "web/FeedbackForm.h"

#include "platform/Async.h"
#include "settings/AppSettings.h"
#include "settings/Diagnostics.h"
#include "settings/TextBlanks.h"
#include "web/Insights.h"
#include "web/Updater.h"
#include "web/WebService.h"

#include <QtConcurrent>

namespace talvoren {

FeedbackForm::FeedbackForm(Deliver deliver, Details details, const QString& version, QObject* parent)
    : QObject(parent), m_deliver(std::move(deliver)), m_details(std::move(details)), m_version(version) {}

FeedbackForm* FeedbackForm::create(QObject* parent) {
    const QString base = Insights::endpoint();
    return new FeedbackForm(
        [base](const QJsonObject& body) {
            Insights::post(WebService::http(), base, QStringLiteral("feedback"), body);
        },
        [] {
            // Runs whenever body() is called with diagnostics ticked, so settings and summary are
            // as they stand at sending, gathered before the worker starts.
            QJsonObject details = Insights::environment(AppSettings::shared());
            details.insert(QStringLiteral("recent"), Diagnostics::summary());
            return details;
        },
        Updater::currentVersion(), parent);
}

void FeedbackForm::setMessage(const QString& value) {
    if (value == m_message) return;
    m_message = value;
    Q_EMIT changed();
}

void FeedbackForm::setEmail(const QString& value) {
    if (value == m_email) return;
    m_email = value;
    Q_EMIT changed();
}

void FeedbackForm::setAttachDiagnostics(bool value) {
    if (value == m_attachDiagnostics) return;
    m_attachDiagnostics = value;
    Q_EMIT changed();
}

bool FeedbackForm::canSend() const {
    // Surrounding whitespace does not count: " ok " trims to 2 and is refused, "bug" has 3 and
    // passes. body() still carries the message untrimmed.
    return !m_sending && m_message.trimmed().size() >= 3;
}

QJsonObject FeedbackForm::body() const {
    QJsonObject out{{QStringLiteral("message"), m_message}, {QStringLiteral("version"), m_version}};
    const QString email = TextBlanks::trimmedSpacesAndTabs(m_email);
    if (!email.isEmpty()) out.insert(QStringLiteral("email"), email);
    if (m_attachDiagnostics) out.insert(QStringLiteral("diagnostics"), m_details());
    return out;
}

void FeedbackForm::send() {
    if (!canSend()) return;
    m_sending = true;
    m_status.reset();
    Q_EMIT changed();
    const QJsonObject payload = body();
    // The worker gets copies and touches no member, so a running delivery does not depend on the
    // form staying alive.
    Deliver deliver = m_deliver;
    Async::then(QtConcurrent::run([deliver, payload]() -> std::optional<QString> {
                    // An exception becomes the failure text here; an empty result means delivered.
                    try {
                        deliver(payload);
                    } catch (const std::exception& error) {
                        return Insights::describe(error);
                    }
                    return std::nullopt;
                }),
                this, [this](std::optional<QString> failure) {
                    if (failure)
                        m_status = failure;
                    else
                        m_sent = true;
                    m_sending = false;
                    Q_EMIT changed();
                });
}

} // namespace talvoren
