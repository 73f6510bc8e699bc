#pragma once

#include "platform/Async.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "settings/Diagnostics.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace talvoren {

class AppSettings;

// The opt-in anonymous reports (daily summary, usage milestones, crashes) and their transport,
// which the feedback form shares. Reports carry an install id and an environment block, never
// anything the user said or wrote.
namespace Insights {

// Whole seconds since the first time this was asked for; that first moment is kept under
// "insights.installedAt" (seconds since 1970).
qint64 secondsSinceInstall(Preferences& prefs, const QDateTime& now);

// Every milestone reached so far ("insights.milestones"), name to seconds since install.
// A stored value of any other shape reads as none.
QMap<QString, qint64> milestones(const Preferences& prefs);

// Records a usage milestone once, with the seconds since install at which it was reached; true
// when it was new. Milestones are kept whatever the sharing setting.
bool record(Preferences& prefs, const QString& name, const QDateTime& now);
// Records on the app's reporter, which then sends what is pending.
void milestone(const QString& name);
// Called when sharing is switched on: the held-back reports go out at once.
void sendDailyIfNeeded();
void sendMilestones();

// "insights.id": a random lower-case UUID made on first use.
QString installID(Preferences& prefs);

// TALVOREN_INSIGHTS_URL, else the service's "/api".
QString endpoint();

// The 12 members every report carries, from the settings as they are now.
QJsonObject environment(const AppSettings& settings);

// A reply other than 200; the sentence is the reply's `error` text when it has one.
class PostError : public std::runtime_error {
public:
    explicit PostError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
// POSTs the body as JSON to `path` under `base`. Returns only for status 200; throws PostError, or
// HttpError for a transport failure, Cancelled once `cancel` is. Blocking; not on the main thread.
void post(HttpClient& http, const QString& base, const QString& path, const QJsonObject& body,
          const CancellationToken& cancel = {});
// The sentence of a failed post, whatever failed.
QString describe(const std::exception& error);

// The figures of one day's report from the traces.
struct DailyFigures {
    int dictations = 0;
    int failed = 0;
    qint64 words = 0;
    int medianMs = 0;
    QMap<QString, int> engines;
};
DailyFigures daily(const QList<DictationTrace>& traces, const QDate& day);

// The sending side. Main thread; each post runs off it.
class Reporter : public QObject {
    Q_OBJECT

public:
    struct Sources {
        std::function<QDateTime()> now;
        std::function<int()> streak;
        std::function<qint64()> wordsToday;
        QString traceFolder;
        QString crashFile;
        bool appStore = false;
    };

    // All borrowed.
    Reporter(Preferences& prefs, AppSettings& settings, HttpClient& http, const QString& endpoint,
             Sources sources, QObject* parent = nullptr);
    // Stops the reports still on their way and waits for them, as they borrow the HTTP client.
    ~Reporter() override;
    static Reporter& shared();

    void start();
    void milestone(const QString& name);
    void sendMilestones();
    void retentionMilestones();
    void sendDailyIfNeeded();
    // Sends the report a crash left behind, when sharing is on; the file goes either way.
    void sendPendingCrash();

Q_SIGNALS:
    // A post ended; `kind` is "daily", "milestone" or "crash".
    void posted(const QString& kind, bool delivered);

private:
    bool sharing() const;
    void send(const QString& kind, QJsonObject body, std::function<void()> onDelivered);

    Preferences& m_prefs;
    AppSettings& m_settings;
    HttpClient& m_http;
    QString m_endpoint;
    Sources m_sources;
    QTimer m_timer;
    Async::Outstanding m_posts;
    // Cancelled when the object goes.
    CancellationToken m_cancel;
};

} // namespace Insights

} // namespace talvoren
