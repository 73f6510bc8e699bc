#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace talvoren {

// The kinds of meeting the notes are shaped for; stored by raw value in meeting.json.
enum class MeetingTemplate { general, sales, interview, oneOnOne, standup, lecture };

namespace MeetingTemplates {

const QList<MeetingTemplate>& allCases();
QString toRaw(MeetingTemplate t);
std::optional<MeetingTemplate> fromRaw(const QString& raw);
// The menu label ("Sales call", "1-on-1", …).
QString label(MeetingTemplate t);
// The word the notes instructions use for the kind ("meeting" for general).
QString kindWord(MeetingTemplate t);
// The template a meeting title suggests, by keyword; none for an ordinary title.
std::optional<MeetingTemplate> guess(const QString& title);
// The Markdown shape the notes of this kind take, after the title line.
QString shape(MeetingTemplate t);

} // namespace MeetingTemplates

} // namespace talvoren
