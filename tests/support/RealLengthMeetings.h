// Meetings of the length users record: a half-hour call's transcript is about 21 KB (some 3,500
// words), with the notes written from it. Made from the sample meetings' lines, each said at its
// own time and with names and numbers of its own, so that 5,000 of them hold some ten thousand
// different words, as a user's years of calls do: what reading and indexing them costs.
#pragma once

#include "home/DemoMeetings.h"
#include "meetings/Meeting.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

namespace talvoren::testing {

inline constexpr qsizetype realTranscriptBytes = 21'000;

// A made-up word of two or three syllables, the same for the same number.
inline QString madeUpWord(quint32 number) {
    static const char* const syllables[] = {"ka", "lo",   "min", "dra", "vel", "sor", "tu",
                                            "ne", "rash", "po",  "qui", "bel", "an",  "tor",
                                            "mi", "gal",  "zen", "ul",  "fre", "dos"};
    QString word;
    const int count = 2 + int(number % 2);
    for (int i = 0; i < count; ++i) {
        word += QLatin1String(syllables[number % 20]);
        number = number / 20 + number * 7 + 3;
    }
    return word;
}

// The transcript of meeting `seed`: the samples' lines in turn, each with its time and a clause of
// words of its own, up to `bytes` of UTF-8.
inline QString realTranscript(const QList<Meeting>& samples, int seed,
                              qsizetype bytes = realTranscriptBytes) {
    QStringList lines;
    for (const Meeting& sample : samples)
        lines += sample.transcript.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString out;
    qsizetype size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QString line = lines.at((seed * 7 + i) % lines.size());
        // "[mm:ss] Name: words" said again later in the call, about something of its own.
        const qsizetype bracket = line.indexOf(QLatin1Char(']'));
        const int second = i * 9;
        const QString said = QStringLiteral("[%1:%2]")
                                 .arg(second / 60, 2, 10, QLatin1Char('0'))
                                 .arg(second % 60, 2, 10, QLatin1Char('0')) +
                             line.mid(bracket + 1) +
                             QStringLiteral(" That goes for %1 and %2 too, ticket %3.")
                                 .arg(madeUpWord(quint32(seed * 131 + i)), madeUpWord(quint32(i * 17 + seed)))
                                 .arg(100 + (seed * 37 + i * 11) % 2000) +
                             QLatin1Char('\n');
        size += said.toUtf8().size();
        out += said;
    }
    return out;
}

// Whether meeting `i` of those below is a two-hour call, four times as long: one in fifty is.
inline bool isLongMeeting(int i) {
    return i % 50 == 25;
}

// `count` finished meetings of real length in the meetings folder `root`, an hour apart up to
// `latest`, written as the app writes them (a private folder and file each). Ids "real-00000"…;
// the last is the newest.
inline bool writeRealMeetings(const QString& root, int count, const QDateTime& latest) {
    const QList<Meeting> samples = DemoMeetings::all(latest);
    if (!QDir().mkpath(root)) return false;
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int i = 0; i < count; ++i) {
        Meeting m = samples.at(i % samples.size());
        m.id = QStringLiteral("real-%1").arg(i, 5, 10, QLatin1Char('0'));
        m.title = QStringLiteral("%1 #%2").arg(m.title).arg(i);
        m.date = latest.addSecs(-3600 * qint64(count - 1 - i));
        m.duration = isLongMeeting(i) ? 7200 : 1800;
        m.transcript = realTranscript(samples, i, realTranscriptBytes * (isLongMeeting(i) ? 4 : 1));
        const QString folder = root + QLatin1Char('/') + m.id;
        const auto json = m.toJson();
        if (!json || !QDir().mkpath(folder)) return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile file(folder + QStringLiteral("/meeting.json"));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        if (file.write(QJsonDocument(*json).toJson(QJsonDocument::Indented)) < 0) return false;
    }
    return true;
}

} // namespace talvoren::testing
