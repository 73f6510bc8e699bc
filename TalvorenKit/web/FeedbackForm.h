#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// The state of one feedback form: what the user wrote, whether it is on its way, and how the
// last try ended. Every opening of the window makes a new one.
//
// Main thread; the delivery runs off it.
class FeedbackForm : public QObject {
    Q_OBJECT

public:
    // Blocking delivery of the body; throws with the sentence to show.
    using Deliver = std::function<void(const QJsonObject& body)>;
    // The app details block: the report environment plus `recent`.
    using Details = std::function<QJsonObject()>;

    FeedbackForm(Deliver deliver, Details details, const QString& version, QObject* parent = nullptr);
    // Delivers through the reports transport with the app's settings and trace log.
    static FeedbackForm* create(QObject* parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString& value);
    QString email() const { return m_email; }
    void setEmail(const QString& value);
    bool attachDiagnostics() const { return m_attachDiagnostics; }
    void setAttachDiagnostics(bool value);
    bool sending() const { return m_sending; }
    std::optional<QString> status() const { return m_status; }
    bool sent() const { return m_sent; }

    // Three visible characters at least, and nothing on its way.
    bool canSend() const;
    QJsonObject body() const;
    void send();

Q_SIGNALS:
    void changed();

private:
    Deliver m_deliver;
    Details m_details;
    QString m_version;
    QString m_message;
    QString m_email;
    bool m_attachDiagnostics = true;
    bool m_sending = false;
    std::optional<QString> m_status;
    bool m_sent = false;
};

} // namespace talvoren
