#pragma once

#include "cli/CLI.h"
#include "home/DemoMeetings.h"

namespace talvoren {
struct Meeting;
namespace Ask {
struct Intent;
}
} // namespace talvoren

namespace talvoren::CLI {

// The developer commands; each prints its lines through the run and throws what ends it.
void transcribeCommand(Run& run, const QString& path);
void instructionCommand(Run& run, const QString& instruction);
void fileCommand(Run& run, const QString& path);
void previewCommand(Run& run, const QString& path);
void streamTestCommand(Run& run, const QString& path);
void polishBatchCommand(Run& run, const QString& path);
void syncTestCommand(Run& run, const QString& code);
void checkUpdateCommand(Run& run, const QString&);
void screenTextCommand(Run& run, const QString& path);
void modelsCommand(Run& run, const QString&);
void whisperLocalCommand(Run& run, const QString& files);
void indicDownloadCommand(Run& run, const QString&);
void indicCommand(Run& run, const QString& path);
void micInfoCommand(Run& run, const QString&);
void micTestCommand(Run& run, const QString&);
void micSwitchTestCommand(Run& run, const QString&);
void voiceSenseCommand(Run& run, const QString& files);
void meetingCommand(Run& run, const QString& unused);
void teachVoicesCommand(Run& run, const QString& map);
void rewriteCommand(Run& run, const QString& titlePart);
void commitmentsEvalCommand(Run& run, const QString& path);
void benchmarkCommand(Run& run, const QString& directory);
void grammarEvalCommand(Run& run, const QString& path);
void diarizeCommand(Run& run, const QString& path);
// A processed meeting as the meeting commands print it: status, timing, title, transcripts and notes
// on standard output, its error on standard error. Whether it is ready; one that is not fails the run.
bool reportMeeting(const Run& run, const Meeting& meeting, const QString& timing);
void meetingLiveCommand(Run& run, const QString& seconds);
void calendarTestCommand(Run& run, const QString&);
void researchCommand(Run& run, const QString& query);
void commitmentsCommand(Run& run, const QString&);
void nextStepCommand(Run& run, const QString& query);
void askMeetingsCommand(Run& run, const QString& question);
void askCommand(Run& run, const QString& question);
void seedDemoCommand(Run& run, const QString&);
// Rewrites a sample meeting's notes with the language model of `settings`; none keeps its own.
DemoMeetings::NotesWriter demoNotesWriter(const AppSettings& settings);
void removeDemoCommand(Run& run, const QString&);
// An ask-mode intent as --ask prints it: the case and its values, texts quoted, dates in UTC.
QString intentDescription(const Ask::Intent& intent);
// The render commands: pictures of views written as PNG files.
void renderPillCommand(Run& run, const QString& path);
void renderStylesCommand(Run& run, const QString& path);
void renderAppearanceCommand(Run& run, const QString& path);
void renderBriefCommand(Run& run, const QString& path);
void renderHomeCommand(Run& run, const QString& folder);
void renderStatsCommand(Run& run, const QString& path);
// The walkthrough of the meeting features: four screenshots written into `folder`.
void renderUICommand(Run& run, const QString& folder);
void renderOnboardingStepsCommand(Run& run, const QString& folder);
void renderOnboardingCommand(Run& run, const QString& file);

} // namespace talvoren::CLI
