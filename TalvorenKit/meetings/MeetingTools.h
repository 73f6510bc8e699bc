#pragma once

#include "meetings/Meeting.h"
#include "meetings/MeetingSettings.h"

#include <QList>
#include <QString>

#include <exception>

namespace talvoren {

class OnDeviceLanguageModel;

// Neither a cloud model nor the on-device model can answer a question about meetings.
class KnowledgeError : public std::exception {
public:
    enum class Kind { noModel };
    Kind kind() const { return Kind::noModel; }
    QString message() const {
        return QStringLiteral("Asking needs a language model: add a Groq key in Settings.");
    }
    const char* what() const noexcept override {
        return "Asking needs a language model: add a Groq key in Settings.";
    }
};

// Rewrites of a finished meeting. None of them saves anything.
namespace MeetingTools {

enum class Action { followUp, slack, actionItems, perPerson };

const QList<Action>& allActions();
QString raw(Action action);
QString label(Action action);
QString prompt(Action action);

// A line-for-line cleaned copy of a transcript. Blocking; never fails: a batch the model cannot
// do faithfully is polished by the local rules instead.
QString cleanTranscript(const QString& transcript, const MeetingSettings& settings);
QString cleanTranscript(const QString& transcript, const MeetingSettings& settings,
                        OnDeviceLanguageModel& onDevice);
// The instructions of the clean copy.
QString cleanInstructions(const MeetingSettings& settings);
// The batches of the clean copy: at most 2,500 characters each, a longer line alone.
QList<QStringList> batches(const QStringList& lines);
// "[mm:ss] Speaker:" of a line, or empty.
QString speakerPrefix(const QString& line);
// The local polish of one transcript line.
QString polishLine(const QString& line, const MeetingSettings& settings);

// One writing tool over the meeting. Blocking; throws the model's error or KnowledgeError.
QString run(Action action, const Meeting& meeting, const MeetingSettings& settings);
QString run(Action action, const Meeting& meeting, const MeetingSettings& settings,
            OnDeviceLanguageModel& onDevice);
// The user prompt of a tool run.
QString toolPrompt(const Meeting& meeting);

// Whether a label can become a name: neither blank, and the name differs.
bool canRename(const QString& from, const QString& to);
// The meeting with one speaker label replaced, as a whole word and literally, by a name; the
// meeting as it was when canRename() refuses.
Meeting rename(const Meeting& meeting, const QString& from, const QString& to);

} // namespace MeetingTools

} // namespace talvoren
