/*
 * Turns the settings, the dictation traces and a few stored values (an id, the install time, the
 * milestones and what was delivered) into JSON reports. The free functions do the storing, the
 * figures and the blocking POST, and Reporter decides when to use them. Its triggers, which are
 * start(), a repeating timer and the free wrappers around the shared instance, end in send(),
 * which posts on a worker thread and comes back through a callback. Daily and milestone reports
 * are marked as sent only in that callback, so a failed post leaves them due. The timer runs only
 * after start().
 */
#include "web/Insights.h"

#include "platform/Async.h"
#include "settings/AppSettings.h"
#include "settings/Edition.h"
#include "settings/Keychain.h"
#include "settings/UsageStats.h"
#include "web/CrashReporter.h"
#include "web/Updater.h"
#include "web/WebService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSysInfo>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace talvoren::Insights {

namespace {
// These names are the stored format: under a renamed key an existing install would get a new id, a
// new install time or its milestones over again.
const QString idKey = QStringLiteral("insights.id");
const QString installedAtKey = QStringLiteral("insights.installedAt");
const QString lastDayKey = QStringLiteral("insights.lastDay");
const QString milestonesKey = QStringLiteral("insights.milestones");
const QString sentKey = QStringLiteral("insights.milestonesSent");
constexpr int crashLimit = 180'000;

double epochSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

// The machine's model name, as the firmware gives it; empty when it can't be read.
QString hardwareModel() {
    QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.read(256);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    // The kernel ends such a value with a newline, which trimming takes off.
    return QString::fromUtf8(bytes).trimmed();
}

// On a key both objects hold, `extra` wins.
QJsonObject merged(QJsonObject body, const QJsonObject& extra) {
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

} // namespace

// The first call stores `now` and returns 0, so it writes even when the caller only wants the
// number. The result is negative when the clock has been set back before the stored moment.
qint64 secondsSinceInstall(Preferences& prefs, const QDateTime& now) {
    const double current = epochSeconds(now);
    auto installedAt = prefs.doubleValue(installedAtKey);
    if (!installedAt) {
        prefs.setDouble(installedAtKey, current);
        installedAt = current;
    }
    return static_cast<qint64>(std::trunc(current - *installedAt));
}

QMap<QString, qint64> milestones(const Preferences& prefs) {
    const auto stored = prefs.jsonValue(milestonesKey);
    if (!stored || !stored->isObject()) return {};
    const QJsonObject object = stored->toObject();
    QMap<QString, qint64> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that isn't a number becomes NaN, which casts to no meaningful integer. The test
        // below therefore drops the whole table for one entry such as "12" or 1.5, rather than
        // keeping the rest.
        const double v = it.value().toDouble(std::nan(""));
        if (!it.value().isDouble() || v != std::trunc(v)) return {};
        out.insert(it.key(), static_cast<qint64>(v));
    }
    return out;
}

// The table is read, extended and written back whole. On a fresh store secondsSinceInstall() sets
// the install time here, so the first name is recorded at 0 seconds.
bool record(Preferences& prefs, const QString& name, const QDateTime& now) {
    QMap<QString, qint64> table = milestones(prefs);
    if (table.contains(name)) return false;
    table.insert(name, secondsSinceInstall(prefs, now));
    QJsonObject object;
    for (auto it = table.begin(); it != table.end(); ++it)
        object.insert(it.key(), it.value());
    prefs.setJson(milestonesKey, object);
    return true;
}

void milestone(const QString& name) {
    Reporter::shared().milestone(name);
}
void sendDailyIfNeeded() {
    Reporter::shared().sendDailyIfNeeded();
}
void sendMilestones() {
    Reporter::shared().sendMilestones();
}

QString installID(Preferences& prefs) {
    const auto stored = prefs.stringValue(idKey);
    // An empty stored id counts as missing and is replaced.
    if (stored && !stored->isEmpty()) return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    prefs.setString(idKey, id);
    return id;
}

QString endpoint() {
    // Worked out once per process; a later change of the environment variable has no effect.
    static const QString url =
        WebService::overridable("TALVOREN_INSIGHTS_URL", WebService::site() + QStringLiteral("/api"));
    return url;
}

QJsonObject environment(const AppSettings& settings) {
    // An empty language setting is reported as "auto" and an empty output language as "same", so
    // neither goes out as an empty string.
    const auto orElse = [](const QString& value, const char* fallback) {
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    return QJsonObject{
        {QStringLiteral("version"), Updater::currentVersion()},
        {QStringLiteral("os"), Updater::systemVersion()},
        {QStringLiteral("arch"), QSysInfo::buildCpuArchitecture()},
        {QStringLiteral("model"), hardwareModel()},
        {QStringLiteral("engine"), toRaw(settings.provider())},
        {QStringLiteral("cleanup"), toRaw(settings.cleanupMode())},
        {QStringLiteral("language"), orElse(settings.language(), "auto")},
        {QStringLiteral("writeIn"), orElse(settings.outputLanguage(), "same")},
        {QStringLiteral("hotkey"), toRaw(settings.hotkey())},
        {QStringLiteral("grammar"), settings.fixGrammar()},
        {QStringLiteral("profanity"), toRaw(settings.profanity())},
        {QStringLiteral("promptMode"), settings.autoPromptMode()},
    };
}

void post(HttpClient& http, const QString& base, const QString& path, const QJsonObject& body,
          const CancellationToken& cancel) {
    HttpRequest request;
    request.cancel = cancel;
    QString url = base;
    // The path is joined with exactly one slash when the base ends in one or none: a base ending
    // in "/api" and the path "insights" give "/api/insights".
    if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    request.url = QUrl(url + path);
    request.method = "POST";
    request.timeout = std::chrono::seconds(20);
    request.maxReplyBytes = 1024 * 1024; // at most an error message is read
    request.setHeader("Content-Type", "application/json");
    request.setHeader("User-Agent", "Talvoren/" + Updater::currentVersion().toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResponse response = http.perform(request);
    if (response.status == 200) return;
    // A body that isn't a JSON object, or has no `error` string, yields no string here, and the
    // general sentence is thrown instead.
    const QJsonValue error = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error"));
    throw PostError(error.isString() ? error.toString() : WebService::unreachable());
}

QString describe(const std::exception& error) {
    // HttpError carries its own message. A PostError takes the other way: its text was stored as
    // UTF-8, so reading what() as UTF-8 restores it.
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->message();
    return QString::fromUtf8(error.what());
}

DailyFigures daily(const QList<DictationTrace>& traces, const QDate& day) {
    DailyFigures out;
    QList<int> totals;
    for (const DictationTrace& trace : traces) {
        // Days are local: a trace from 23:30 UTC on 2 May belongs to 3 May in a zone one hour
        // ahead.
        if (trace.date.toLocalTime().date() != day) continue;
        // A failed dictation counts only in `failed`, so it affects neither the words, the median
        // nor the engines.
        if (trace.error) {
            ++out.failed;
            continue;
        }
        ++out.dictations;
        out.words += trace.words;
        totals << trace.totalMs;
        // Only the text before the first space names the engine, so variants of one engine are
        // counted together; a name without a space is used whole.
        out.engines[trace.transcriber.section(QLatin1Char(' '), 0, 0)] += 1;
    }
    std::sort(totals.begin(), totals.end());
    // With an even count this is the upper of the two middle values: 100, 200, 300 and 400 give
    // index 2, so 300. Without a successful dictation the median stays 0.
    if (!totals.isEmpty()) out.medianMs = totals[totals.size() / 2];
    return out;
}

Reporter::Reporter(Preferences& prefs, AppSettings& settings, HttpClient& http, const QString& endpoint,
                   Sources sources, QObject* parent)
    : QObject(parent), m_prefs(prefs), m_settings(settings), m_http(http), m_endpoint(endpoint),
      m_sources(std::move(sources)) {
    // In milliseconds, so three hours. A process that stays open past midnight thus still sends
    // its daily report.
    m_timer.setInterval(10'800'000);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        sendDailyIfNeeded();
        retentionMilestones();
    });
}

Reporter::~Reporter() {
    // Cancelling has to come before the wait, which could otherwise last until the running
    // requests end by themselves.
    m_cancel.cancel();
    m_posts.waitForAll();
}

Reporter& Reporter::shared() {
    static const std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
    static Reporter* instance = [] {
        Sources sources;
        sources.now = [] { return QDateTime::currentDateTime(); };
        sources.streak = [] { return UsageStats::shared().streak(); };
        sources.wordsToday = [] { return UsageStats::shared().totals(1).words; };
        sources.traceFolder = Diagnostics::directory();
        sources.crashFile = CrashReporter::defaultPath();
        return new Reporter(*prefs, AppSettings::shared(), WebService::http(), endpoint(), sources);
    }();
    return *instance;
}

bool Reporter::sharing() const {
    // The store edition sends no usage reports; the flag is read at each send.
    return m_settings.shareUsage() && !m_sources.appStore && !Edition::appStore();
}

void Reporter::start() {
    // The order below matters on a first run: recording "installed" sets the install time that
    // retentionMilestones() then measures from.
    CrashReporter::install(m_sources.crashFile);
    sendPendingCrash();
    milestone(QStringLiteral("installed"));
    retentionMilestones();
    sendDailyIfNeeded();
    m_timer.start();
}

void Reporter::send(const QString& kind, QJsonObject body, std::function<void()> onDelivered) {
    // The report's own members win over the environment's, and `kind` and `id`, inserted
    // afterwards, win over both.
    body = merged(environment(m_settings), body);
    body.insert(QStringLiteral("kind"), kind);
    body.insert(QStringLiteral("id"), installID(m_prefs));
    HttpClient& http = m_http;
    const QString base = m_endpoint;
    const CancellationToken cancel = m_cancel;
    // The worker gets copies of everything but the HTTP client, which it borrows; it doesn't touch
    // the Reporter. Exceptions end here as false, so the continuation has just one result to
    // handle.
    QFuture<bool> posting = QtConcurrent::run([&http, base, body, cancel] {
        try {
            post(http, base, QStringLiteral("insights"), body, cancel);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    m_posts.add(posting);
    Async::then(std::move(posting), this, [this, kind, onDelivered](bool delivered) {
        // Failures are silent: the next trigger tries again.
        if (delivered && onDelivered) onDelivered();
        Q_EMIT posted(kind, delivered);
    });
}

void Reporter::milestone(const QString& name) {
    // A name already recorded sends nothing. A milestone whose post failed goes out again when
    // another new name is recorded or sendMilestones() is called directly.
    if (record(m_prefs, name, m_sources.now())) sendMilestones();
}

void Reporter::sendMilestones() {
    if (!sharing()) return;
    const QStringList sent = m_prefs.stringListValue(sentKey).value_or(QStringList());
    const QMap<QString, qint64> table = milestones(m_prefs);
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (sent.contains(it.key())) continue;
        const QString name = it.key();
        send(QStringLiteral("milestone"),
             QJsonObject{{QStringLiteral("milestone"), name}, {QStringLiteral("seconds"), it.value()}},
             [this, name] {
                 // The list is read again because other milestones posted in the same loop may
                 // have been added meanwhile; writing back the earlier copy would lose them. The
                 // same name can also arrive twice, if it was sent again while its first post was
                 // running.
                 QStringList delivered = m_prefs.stringListValue(sentKey).value_or(QStringList());
                 if (!delivered.contains(name)) delivered << name;
                 m_prefs.setStringList(sentKey, delivered);
             });
    }
}

void Reporter::retentionMilestones() {
    const qint64 seconds = secondsSinceInstall(m_prefs, m_sources.now());
    // Needs words today as well as one full day (86,400 seconds) since the install. The steps
    // below are 7 and 30 days, and they add up: a first check with words on day 8 records both
    // active_day_1 and active_day_7.
    if (m_sources.wordsToday() < 1 || seconds < 86'400) return;
    milestone(QStringLiteral("active_day_1"));
    if (seconds >= 604'800) milestone(QStringLiteral("active_day_7"));
    if (seconds >= 2'592'000) milestone(QStringLiteral("active_day_30"));
}

void Reporter::sendDailyIfNeeded() {
    if (!sharing()) return;
    // Yesterday is reported because its figures are complete. Older days are not made up for: on 5
    // May only 4 May is looked at, even if the last report was for 1 May.
    const QDate day = m_sources.now().toLocalTime().date().addDays(-1);
    if (!day.isValid()) return;
    const QString dayText = UsageStats::dayKey(day);
    if (m_prefs.stringValue(lastDayKey) == dayText) return;
    const DailyFigures figures = daily(Diagnostics::recent(m_sources.traceFolder, 2000), day);
    QJsonObject engines;
    for (auto it = figures.engines.begin(); it != figures.engines.end(); ++it)
        engines.insert(it.key(), it.value());
    const QJsonObject body{{QStringLiteral("day"), dayText},
                           {QStringLiteral("dictations"), figures.dictations},
                           {QStringLiteral("failed"), figures.failed},
                           {QStringLiteral("words"), figures.words},
                           {QStringLiteral("medianMs"), figures.medianMs},
                           {QStringLiteral("engines"), engines},
                           {QStringLiteral("streak"), m_sources.streak()}};
    // The day is stored only on delivery, so after a failure the next trigger builds the report
    // anew.
    send(QStringLiteral("daily"), body, [this, dayText] { m_prefs.setString(lastDayKey, dayText); });
}

void Reporter::sendPendingCrash() {
    // The report is taken before the setting is tested, so one found while sharing is off won't be
    // sent after it is switched on.
    const auto report = CrashReporter::takePending(m_sources.crashFile);
    if (!report || !m_settings.shareUsage()) return;
    send(QStringLiteral("crash"), QJsonObject{{QStringLiteral("report"), report->left(crashLimit)}}, {});
}

} // namespace talvoren::Insights
