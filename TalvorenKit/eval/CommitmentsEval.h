#pragma once

#include "cleanup/Assistant.h"
#include "commitments/Commitments.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace talvoren {

// Runs the real parse and organise stages on hand-written scenarios with known answers, several
// times each, and prints how well merging, done marks and due dates came out.
namespace CommitmentsEval {

struct Scenario {
    struct Notes {
        QString id;
        QString title;
        QString date;
        QString notes;
    };
    struct Expect {
        QList<QStringList> groups;
        QStringList done;
        QStringList open;
        QList<std::pair<QString, QString>> due; // phrase, "yyyy-MM-dd"
    };
    QString name;
    QList<Notes> meetings;
    Expect expect;
};

struct File {
    QList<Scenario> scenarios;
    // Throws std::runtime_error naming what is wrong.
    static File decode(const QByteArray& json);
};

struct Score {
    int expectedPairs = 0;
    int predictedPairs = 0;
    int correctPairs = 0;
    int doneTotal = 0;
    int doneCorrect = 0;
    int dueTotal = 0;
    int dueCorrect = 0;
    int lost = 0;

    Score& operator+=(const Score& other);
    friend bool operator==(const Score&, const Score&) = default;
};

struct Totals {
    Score score;
    int failedRuns = 0;
    QList<double> durations;
};

QList<Meeting> meetings(const Scenario& scenario);
QDateTime date(const QString& text);
QString day(const QDateTime& date);
QList<std::optional<int>> labels(const QList<Commitments::Item>& items, const QList<QStringList>& groups);
Score score(const QList<Commitments::Item>& parsed, const QList<Commitments::Item>& output,
            const Scenario::Expect& expect);

QString pct(int part, int whole);
QString runLine(const QString& name, const Score& score, double seconds);
QString verboseLine(const Commitments::Item& item);
QString summary(const Totals& totals, const std::optional<QString>& lastModel);

// The organiser of one run: the parsed items and meetings in, the organised items out.
using Organize =
    std::function<QList<Commitments::Item>(const QList<Commitments::Item>&, const QList<Meeting>&)>;

// The whole evaluation; `print` gets one text per printed line (or block). Throws
// std::runtime_error when the file cannot be read or decoded, before printing anything.
void run(const QString& path, const Assistant::Choice& choice, int runs, bool verbose,
         const std::function<void(const QString&)>& print, Organize organize = {});

} // namespace CommitmentsEval

} // namespace talvoren
