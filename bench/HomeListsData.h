// The home window's long lists for its benches: 5,000 meetings and a history file, as a user who
// has used the app for years has them.
#pragma once

#include "home/DemoMeetings.h"
#include "meetings/MeetingStore.h"
#include "settings/HistoryStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace talvoren::bench {

inline const QDateTime now(QDate(2026, 12, 16), QTime(10, 30));

// 5,000 meetings made of the sample meetings' notes and transcripts, the last saved the newest,
// an hour apart up to `latest`.
inline void seedMeetings(MeetingStore& store, const QDateTime& latest) {
    const QList<Meeting> samples = DemoMeetings::all(latest);
    for (int i = 0; i < 5000; ++i) {
        Meeting m = samples.at(i % samples.size());
        m.id = QStringLiteral("2026-%1").arg(i, 5, 10, QLatin1Char('0'));
        m.title = QStringLiteral("%1 #%2").arg(m.title).arg(i);
        m.date = latest.addSecs(-3600 * (5000 - i));
        store.save(m);
    }
}

// Those meetings, written once and copied into each launch's data folder: saving them takes a while.
struct SeededMeetings {
    QTemporaryDir seeded;
    SeededMeetings() {
        MeetingStore store(seeded.filePath(QStringLiteral("Meetings")));
        seedMeetings(store, QDateTime::currentDateTimeUtc());
    }
    void copyInto(const QString& data) const {
        QProcess::execute(
            QStringLiteral("cp"),
            {QStringLiteral("-a"), seeded.filePath(QStringLiteral("Meetings")), data + QStringLiteral("/")});
    }
};

// Those meetings, newest first.
struct Meetings {
    QTemporaryDir dir;
    MeetingStore store{dir.filePath(QStringLiteral("Meetings"))};
    Meetings() {
        seedMeetings(store, now);
        store.reload();
    }
};

// A history file of `count` dictations, newest first, as a store finds it at launch.
struct History {
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> store;
    explicit History(int count) {
        const QList<Meeting> samples = DemoMeetings::all(now);
        QJsonArray items;
        for (int i = 0; i < count; ++i) {
            HistoryItem item;
            item.date = now.addSecs(-600 * i);
            item.appName = QStringList{"Slack", "Gmail", "Notes", "Cursor"}.at(i % 4);
            // As the app records them: the apps' ids (one the desktop's icon theme here has an
            // icon for), the transcriber and the time to the text.
            item.bundleID = QStringList{"com.tinyspeck.slackmacgap", "com.google.Chrome",
                                        "org.gtk.WidgetFactory4", "com.todesktop.230313mzl4w4u92"}
                                .at(i % 4);
            item.transcriber = i % 3 ? QStringLiteral("whisper-1") : QStringLiteral("apple-speech-local");
            item.latencyMs = 600 + (i * 37) % 1400;
            item.text =
                samples.at(i % samples.size()).notes.text().section(QLatin1Char('\n'), 2 + i % 5, 2 + i % 5) +
                QStringLiteral(" (%1)").arg(i);
            item.raw = item.text.toLower();
            item.cleanup = QStringLiteral("rules");
            items.append(item.toJson());
        }
        QFile file(dir.filePath(QStringLiteral("history.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(items).toJson(QJsonDocument::Compact));
        file.close();
        store = std::make_unique<HistoryStore>(dir.path());
    }
};

// Made once for every bench of the run: saving 5,000 meetings takes a while.
inline Meetings& meetings() {
    static Meetings shared;
    return shared;
}

} // namespace talvoren::bench
