// What a language model answers, read as data: speaker names, a JSON object cut from a reply, the
// agent's tool calls, the organiser's groups of commitments, and the action items of meeting notes.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "cleanup/Assistant.h"
#include "commitments/CommitmentAgent.h"
#include "commitments/Commitments.h"
#include "meetings/SpeakerNames.h"

#include <QJsonDocument>

using namespace talvoren;

namespace {

const QDateTime when(QDate(2026, 3, 5), QTime(14, 30), Qt::UTC);

QString text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(fuzz::bytes(data, size));
}

Commitments::Item item(int i) {
    Commitments::Item it;
    it.id = QStringLiteral("m%1|send the draft").arg(i);
    it.task = QStringLiteral("Send the draft %1").arg(i);
    it.owner = i % 2 ? QStringLiteral("You") : QStringLiteral("Ishani");
    it.due = QStringLiteral("Friday");
    it.dueDate = when.addDays(i);
    it.meetingID = QStringLiteral("m%1").arg(i);
    it.meetingTitle = QStringLiteral("Pricing sync");
    it.meetingDate = when;
    return it;
}

} // namespace

TALVOREN_FUZZ_TARGET(model_speaker_names) {
    const QStringList labels{QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2"),
                             QStringLiteral("Them")};
    const QMap<QString, QString> names = SpeakerNames::read(text(data, size), labels);
    // Only the labels asked for are named, each with a name a transcript line can carry.
    for (auto it = names.begin(); it != names.end(); ++it)
        if (!labels.contains(it.key()) || !SpeakerNames::isUsableName(it.value())) std::abort();
    return 0;
}

TALVOREN_FUZZ_TARGET(model_json_object) {
    (void)Assistant::jsonObject(text(data, size));
    return 0;
}

// A chat message with tool calls, or a reply whose text holds one; then the proposal it makes.
TALVOREN_FUZZ_TARGET(model_tool_call) {
    const QByteArray bytes = fuzz::bytes(data, size);
    std::optional<CommitmentAgent::ToolCall> call;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        call = CommitmentAgent::toolCall(document.object());
    else
        call = CommitmentAgent::toolCallInText(QString::fromUtf8(bytes));
    if (call) (void)CommitmentAgent::proposal(*call, item(1), QStringLiteral("Talvoren"));
    return 0;
}

// The organiser's answer merging numbered items: it never adds one.
TALVOREN_FUZZ_TARGET(model_organised_commitments) {
    QList<Commitments::Item> items;
    for (int i = 0; i < 6; ++i)
        items << item(i);
    if (const auto merged = Commitments::apply(text(data, size), items);
        merged && merged->size() > items.size())
        std::abort();
    return 0;
}

// Meeting notes as a model wrote them: their action items and the days their due phrases name.
TALVOREN_FUZZ_TARGET(notes_commitments) {
    Meeting meeting;
    meeting.id = QStringLiteral("2026-03-05T14-30-00Z");
    meeting.title = QStringLiteral("Pricing sync");
    meeting.date = when;
    meeting.status = Meeting::Status::ready;
    meeting.notes = text(data, size);
    for (const Commitments::Item& found : Commitments::parse(meeting))
        (void)Commitments::resolveDue(found.due, when);
    return 0;
}
