/*
 * Measures how well the organise step merges commitments, marks them done and dates them, against
 * answers written by hand. run decodes a JSON file into scenarios, turns the notes of a scenario
 * into meetings, parses those once and then organises the parsed items as many times as asked.
 * score compares one organised list with the parsed list and the expected answers, tracing items
 * from one to the other by id. The raw counts are summed in a Totals, and ratios are worked out
 * when a line is printed. A run that throws a std::exception is counted as failed and the
 * evaluation goes on.
 */
#include "eval/CommitmentsEval.h"

#include "cleanup/Chat.h"
#include "cleanup/Cleanup.h"
#include "cli/CLI.h"
#include "settings/ModelCredit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace talvoren::CommitmentsEval {

namespace {

// A missing key gives an undefined value, which is not a string, so a missing key and a wrong type
// end in the same message. An empty string is accepted.
QString requiredString(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        throw std::runtime_error(QStringLiteral("%1: \"%2\" must be a string").arg(where, key).toStdString());
    return v.toString();
}

QJsonArray requiredArray(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isArray())
        throw std::runtime_error(QStringLiteral("%1: \"%2\" must be an array").arg(where, key).toStdString());
    return v.toArray();
}

// Absent and null both mean an empty list, which is what makes "done" and "open" optional. A value
// of another type, or one element that is not a string, throws.
QStringList strings(const QJsonValue& value, const QString& where) {
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray())
        throw std::runtime_error(QStringLiteral("%1 must be an array of strings").arg(where).toStdString());
    QStringList out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString())
            throw std::runtime_error(
                QStringLiteral("%1 must be an array of strings").arg(where).toStdString());
        out << v.toString();
    }
    return out;
}

// A plain substring test that ignores case, so a phrase can match inside a longer word: "plan"
// matches "Book the plane".
bool matches(const Commitments::Item& item, const QString& phrase) {
    return item.task.toLower().contains(phrase.toLower());
}

} // namespace

// Adds up counts rather than ratios, so a run with more pairs weighs more in the summary. Runs
// with 1 of 1 and 1 of 3 correct pairs give 2 of 4, or 0.50, not the mean of 1.00 and 0.33.
Score& Score::operator+=(const Score& o) {
    expectedPairs += o.expectedPairs;
    predictedPairs += o.predictedPairs;
    correctPairs += o.correctPairs;
    doneTotal += o.doneTotal;
    doneCorrect += o.doneCorrect;
    dueTotal += o.dueTotal;
    dueCorrect += o.dueCorrect;
    lost += o.lost;
    return *this;
}

// Stops at the first problem, and messages about a scenario give its position counted from 1. Keys
// that are not looked up here are ignored without an error.
File File::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!doc.isObject()) throw std::runtime_error("The scenario file must hold one JSON object");
    File file;
    const QJsonArray scenarios = requiredArray(doc.object(), "scenarios", QStringLiteral("file"));
    for (qsizetype i = 0; i < scenarios.size(); ++i) {
        const QString where = QStringLiteral("scenario %1").arg(i + 1);
        if (!scenarios[i].isObject())
            throw std::runtime_error((where + QStringLiteral(" must be an object")).toStdString());
        const QJsonObject s = scenarios[i].toObject();
        Scenario scenario;
        scenario.name = requiredString(s, "name", where);
        for (const QJsonValue& m : requiredArray(s, "meetings", where)) {
            if (!m.isObject())
                throw std::runtime_error(
                    (where + QStringLiteral(": a meeting must be an object")).toStdString());
            const QJsonObject o = m.toObject();
            scenario.meetings << Scenario::Notes{
                requiredString(o, "id", where), requiredString(o, "title", where),
                requiredString(o, "date", where), requiredString(o, "notes", where)};
        }
        // The "expect" object and its "groups" must be present, even if the groups are an empty
        // array. "done", "open" and "due" may be left out, and then nothing is scored for them.
        const QJsonValue expectValue = s.value(QStringLiteral("expect"));
        if (!expectValue.isObject())
            throw std::runtime_error(
                (where + QStringLiteral(": \"expect\" must be an object")).toStdString());
        const QJsonObject expect = expectValue.toObject();
        for (const QJsonValue& g : requiredArray(expect, "groups", where))
            scenario.expect.groups << strings(g, where + QStringLiteral(": a group"));
        scenario.expect.done =
            strings(expect.value(QStringLiteral("done")), where + QStringLiteral(": \"done\""));
        scenario.expect.open =
            strings(expect.value(QStringLiteral("open")), where + QStringLiteral(": \"open\""));
        const QJsonValue due = expect.value(QStringLiteral("due"));
        if (!due.isUndefined() && !due.isNull()) {
            if (!due.isObject())
                throw std::runtime_error(
                    (where + QStringLiteral(": \"due\" must be an object")).toStdString());
            const QJsonObject dues = due.toObject();
            // The phrase is the object key and the day its value. The day is stored unchecked and
            // later compared as text with the output of day(), so it has to be written with
            // leading zeros: "2025-3-4" would not equal "2025-03-04".
            for (auto it = dues.begin(); it != dues.end(); ++it) {
                if (!it.value().isString())
                    throw std::runtime_error(
                        (where + QStringLiteral(": due days must be strings")).toStdString());
                scenario.expect.due << std::pair{it.key(), it.value().toString()};
            }
        }
        file.scenarios << scenario;
    }
    return file;
}

// Tries a local time to the minute first, then whatever Commitments::isoDay accepts. A text that
// fits neither does not fail the scenario; its meeting is dated at the moment of the call.
QDateTime date(const QString& text) {
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm"));
    if (parsed.isValid()) return parsed;
    if (const auto dayStart = Commitments::isoDay(text)) return *dayStart;
    return QDateTime::currentDateTime();
}

// Converts to local time before formatting, so the day is the one on this machine's calendar. The
// text has the same form as the expected days, which score relies on.
QString day(const QDateTime& date) {
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// Keeps the order and the ids of the file. Duration and status are not part of a scenario, so the
// meetings get the same fixed values.
QList<Meeting> meetings(const Scenario& scenario) {
    QList<Meeting> out;
    for (const Scenario::Notes& n : scenario.meetings) {
        Meeting m;
        m.id = n.id;
        m.title = n.title;
        m.notes = n.notes;
        m.date = date(n.date);
        m.duration = 1800;
        m.status = Meeting::Status::ready;
        out << m;
    }
    return out;
}

// Returns one entry per item, in item order, holding the index of the first group with a matching
// phrase, or nothing if no group matches. With the groups "budget" and "budget review", the task
// "Send budget review" gets 0, so group order matters when phrases overlap.
QList<std::optional<int>> labels(const QList<Commitments::Item>& items, const QList<QStringList>& groups) {
    QList<std::optional<int>> out;
    for (const Commitments::Item& item : items) {
        std::optional<int> label;
        // The test on label ends the search through the groups, since the break below leaves just
        // the loop over phrases.
        for (qsizetype g = 0; g < groups.size() && !label; ++g)
            for (const QString& phrase : groups[g])
                if (matches(item, phrase)) {
                    label = int(g);
                    break;
                }
        out << label;
    }
    return out;
}

Score score(const QList<Commitments::Item>& parsed, const QList<Commitments::Item>& output,
            const Scenario::Expect& expect) {
    Score s;
    // For a parsed item, the index of the output item that now stands for it. It stays empty when
    // no output item claims the parsed id.
    QList<std::optional<int>> owner(parsed.size());
    for (qsizetype o = 0; o < output.size(); ++o) {
        // An output item without source ids stands for itself under its own id. If two output
        // items claim the same id, the later one becomes the owner.
        const QStringList ids = output[o].sourceIDs.value_or(QStringList{output[o].id});
        for (const QString& id : ids)
            for (qsizetype p = 0; p < parsed.size(); ++p)
                if (parsed[p].id == id) {
                    // The search ends at the first parsed item with this id. Should two parsed
                    // items share an id, the second gets no owner and is counted as lost.
                    owner[p] = int(o);
                    break;
                }
    }
    // Adds 1 for a parsed item without an owner, as the negated optional converts to 0 or 1.
    for (const auto& o : owner)
        s.lost += !o;

    // Groups are looked up in the parsed tasks, not in the output, so an organiser that rewords a
    // task is still graded correctly. Merging is then judged pair by pair. If three items belong
    // to one group and just two were merged, that gives 3 expected pairs, 1 predicted and 1
    // correct: precision 1.00, recall 0.33.
    const auto label = labels(parsed, expect.groups);
    for (qsizetype i = 0; i < parsed.size(); ++i)
        for (qsizetype j = i + 1; j < parsed.size(); ++j) {
            // A pair with an item outside the groups counts neither for nor against the organiser.
            if (!label[i] || !label[j]) continue;
            // A lost item has no owner and so is together with nothing. It lowers recall through
            // the expected pairs and leaves precision alone.
            const bool together = owner[i] && owner[j] && *owner[i] == *owner[j];
            if (*label[i] == *label[j]) {
                ++s.expectedPairs;
                if (together) {
                    ++s.predictedPairs;
                    ++s.correctPairs;
                }
            } else if (together) {
                ++s.predictedPairs;
            }
        }

    // Finds the output items for a phrase by way of the parsed items it matches, again so that
    // rewording does no harm. Two matching items merged into one give that output item once. The
    // positions are sorted, so the result follows output order.
    const auto outputs = [&](const QString& phrase) {
        QList<int> positions;
        for (qsizetype p = 0; p < parsed.size(); ++p)
            if (owner[p] && matches(parsed[p], phrase) && !positions.contains(*owner[p]))
                positions << *owner[p];
        std::sort(positions.begin(), positions.end());
        QList<Commitments::Item> items;
        for (int position : positions)
            items << output[position];
        return items;
    };
    // Without the empty check, std::all_of would be true for a phrase whose items were lost. Such
    // a phrase must count as wrong. If a phrase reaches several output items, one without a done
    // note is enough to fail it.
    for (const QString& phrase : expect.done) {
        const auto items = outputs(phrase);
        s.doneCorrect += !items.isEmpty() && std::all_of(items.begin(), items.end(), [](const auto& i) {
            return i.doneNote.has_value();
        });
    }
    // Open phrases add to the same doneCorrect as done phrases, and doneTotal below covers both
    // lists.
    for (const QString& phrase : expect.open) {
        const auto items = outputs(phrase);
        s.doneCorrect += !items.isEmpty() && std::none_of(items.begin(), items.end(), [](const auto& i) {
            return i.doneNote.has_value();
        });
    }
    s.doneTotal = int(expect.done.size() + expect.open.size());
    for (const auto& [phrase, expectedDay] : expect.due) {
        ++s.dueTotal;
        const auto items = outputs(phrase);
        // A copy: clang 14 cannot capture a structured binding.
        const auto wanted = expectedDay;
        // Fails when an item has no due date, as well as when the day differs.
        s.dueCorrect += !items.isEmpty() && std::all_of(items.begin(), items.end(), [&](const auto& i) {
            return i.dueDate && day(*i.dueDate) == wanted;
        });
    }
    return s;
}

// Shows "-" when there was nothing to measure, which also avoids dividing by zero. For 3 of 4 the
// text is "75% (3/4)".
QString pct(int part, int whole) {
    if (whole == 0) return QStringLiteral("-");
    return QStringLiteral("%1% (%2/%3)").arg(double(part) / whole * 100, 0, 'f', 0).arg(part).arg(whole);
}

// With no predicted pairs precision is 1, as no wrong merge was made, and with no expected pairs
// recall is 1. The name is cut or padded to 42 characters to keep the columns aligned. It is
// joined on outside the template, so a "%1" in a name is not taken for a placeholder. Lost items
// are mentioned only when there are some.
QString runLine(const QString& name, const Score& s, double seconds) {
    const double precision = s.predictedPairs == 0 ? 1.0 : double(s.correctPairs) / s.predictedPairs;
    const double recall = s.expectedPairs == 0 ? 1.0 : double(s.correctPairs) / s.expectedPairs;
    return name.left(42).leftJustified(42, QLatin1Char(' ')) +
           QStringLiteral(" merge P %1 R %2 \u00b7 done %3/%4 \u00b7 due %5/%6%7 \u00b7 %8 s")
               .arg(precision, 0, 'f', 2)
               .arg(recall, 0, 'f', 2)
               .arg(s.doneCorrect)
               .arg(s.doneTotal)
               .arg(s.dueCorrect)
               .arg(s.dueTotal)
               .arg(s.lost > 0 ? QStringLiteral(" \u00b7 LOST %1").arg(s.lost) : QString())
               .arg(seconds, 0, 'f', 1);
}

QString verboseLine(const Commitments::Item& item) {
    QString line = QStringLiteral("    ") + item.task + QStringLiteral(" \u2014 ") +
                   (item.owner.isEmpty() ? QStringLiteral("-") : item.owner) + QStringLiteral(", ") +
                   (item.dueDate ? day(*item.dueDate) : QStringLiteral("no date"));
    if (item.doneNote) line += QStringLiteral(" \u2713 ") + *item.doneNote;
    // One source id means the item was not merged, so the note starts at two.
    if (item.sourceIDs && item.sourceIDs->size() > 1)
        line += QStringLiteral(" [merged %1]").arg(item.sourceIDs->size());
    return line;
}

// Works from the summed counts, with the same rule for empty denominators as runLine. Latency
// covers the runs in which the organiser returned.
QString summary(const Totals& totals, const std::optional<QString>& lastModel) {
    const Score& s = totals.score;
    const double p = s.predictedPairs == 0 ? 1.0 : double(s.correctPairs) / s.predictedPairs;
    const double r = s.expectedPairs == 0 ? 1.0 : double(s.correctPairs) / s.expectedPairs;
    // The harmonic mean of the two, so one low value pulls it down: precision 1 and recall 1/3
    // give 0.5. When both are 0 the division would be 0/0, hence the guard.
    const double f = p + r == 0 ? 0.0 : 2 * p * r / (p + r);
    QString median = QStringLiteral("-"), worst = QStringLiteral("-");
    if (!totals.durations.isEmpty()) {
        QList<double> sorted = totals.durations;
        std::sort(sorted.begin(), sorted.end());
        // For an even number of durations this takes the upper of the two middle values: 1, 2, 3
        // and 4 seconds give 3.0 s.
        median = QStringLiteral("%1 s").arg(sorted[sorted.size() / 2], 0, 'f', 1);
        worst = QStringLiteral("%1 s").arg(sorted.last(), 0, 'f', 1);
    }
    return QStringLiteral("\nmerge precision %1 \u00b7 recall %2 \u00b7 F1 %3\n")
               .arg(p, 0, 'f', 2)
               .arg(r, 0, 'f', 2)
               .arg(f, 0, 'f', 2) +
           QStringLiteral(
               "done / not done %1 \u00b7 due dates %2 \u00b7 items lost %3 \u00b7 failed runs %4\n")
               .arg(pct(s.doneCorrect, s.doneTotal), pct(s.dueCorrect, s.dueTotal))
               .arg(s.lost)
               .arg(totals.failedRuns) +
           QStringLiteral("latency median %1 \u00b7 worst %2\n").arg(median, worst) +
           QStringLiteral("model %1").arg(lastModel.value_or(QStringLiteral("-")));
}

void run(const QString& path, const Assistant::Choice& choice, int runs, bool verbose,
         const std::function<void(const QString&)>& print, Organize organize) {
    const File file = File::decode(CLI::readFile(path));
    // An empty Organize selects the real organiser. A caller can pass its own function to score
    // fixed results without it.
    if (!organize)
        organize = [choice](const QList<Commitments::Item>& items, const QList<Meeting>& ms) {
            return Commitments::organize(items, ms, choice).items;
        };
    // Zero or a negative number of runs is treated as one.
    const int repeat = std::max(runs, 1);
    print(QStringLiteral("commitments eval: %1 scenarios \u00d7 %2 run(s) \u00b7 %3\n")
              .arg(file.scenarios.size())
              .arg(repeat)
              .arg(ModelCredit::configured(choice.canUseCloud, choice.endpoint)
                       .value_or(QStringLiteral("no model"))));
    Totals totals;
    for (const Scenario& scenario : file.scenarios) {
        const QList<Meeting> ms = meetings(scenario);
        // Parsed once per scenario and outside the try, so the repeats start from the same items.
        // An exception here ends the whole evaluation instead of counting as a failed run.
        const QList<Commitments::Item> parsed = Commitments::parse(ms);
        for (int i = 0; i < repeat; ++i) {
            QElapsedTimer clock;
            clock.start();
            try {
                const QList<Commitments::Item> output = organize(parsed, ms);
                // Read before scoring and printing, so the time covers the organiser alone.
                const double seconds = clock.nsecsElapsed() / 1e9;
                totals.durations << seconds;
                const Score s = score(parsed, output, scenario.expect);
                totals.score += s;
                print(runLine(scenario.name, s, seconds));
                if (verbose)
                    for (const Commitments::Item& item : output)
                        print(verboseLine(item));
            } catch (const std::exception& error) {
                // When the organiser throws, neither a score nor a duration is added, so the
                // ratios in the summary describe completed runs and failures show up just in this
                // count.
                ++totals.failedRuns;
                print(scenario.name + QStringLiteral(": failed (") + Cleanup::describe(error) +
                      QLatin1Char(')'));
            }
        }
    }
    print(summary(totals, Cleanup::lastModel()));
}

} // namespace talvoren::CommitmentsEval
