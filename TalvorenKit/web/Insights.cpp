#include "web/Insights.h"

#include <QJsonObject>

#include <cmath>
#include <memory>

namespace talvoren::Insights {

namespace {
const QString installedAtKey = QStringLiteral("insights.installedAt");
const QString milestonesKey = QStringLiteral("insights.milestones");

double epochSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}
} // namespace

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
        const double v = it.value().toDouble(std::nan(""));
        if (!it.value().isDouble() || v != std::trunc(v)) return {};
        out.insert(it.key(), static_cast<qint64>(v));
    }
    return out;
}

void milestone(Preferences& prefs, const QString& name, const QDateTime& now) {
    QMap<QString, qint64> table = milestones(prefs);
    if (table.contains(name)) return;
    table.insert(name, secondsSinceInstall(prefs, now));
    QJsonObject object;
    for (auto it = table.begin(); it != table.end(); ++it)
        object.insert(it.key(), it.value());
    prefs.setJson(milestonesKey, object);
}

void milestone(const QString& name) {
    static const std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
    milestone(*prefs, name, QDateTime::currentDateTimeUtc());
}

} // namespace talvoren::Insights
