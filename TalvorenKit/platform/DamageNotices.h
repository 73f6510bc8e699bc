#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Stores that find a file of the user's they cannot read keep it as it is and go on without it;
// they say so here, and the app tells the user, once, what was set aside and where it is kept.
// Thread-safe: stores load on any thread.
namespace talvoren::DamageNotices {

// `sentence` names what could not be read and where the file is kept. Each `path` is told once a
// run, however often its store loads.
void report(const QString& path, const QString& sentence);
// A path as the sentences name it: below the home folder as "~/…", so the indicator's two lines
// hold it whole.
QString named(const QString& path);
// Sets a file that could not be read aside (Folders::setAsideUnreadable) and then reports `what`
// ("Your settings couldn't be read, so defaults are in use.") with where the file now is; one that
// could not be moved, or is left in place (below), is named where it stays, and told once a run
// like any report. One moved is told each time, as it is a new file at `path`. Returns the
// sentence; `moved` says whether the file is gone from `path`.
QString setAside(const QString& path, const QString& what, bool* moved = nullptr);
// For a process that tells the user nothing of what it reports (the command line, the MCP server):
// setAside() leaves files where they are, for the app to find, move and tell at its launch.
void leaveFilesInPlace();
bool leavesFilesInPlace();
// The sentences reported and not yet taken, in the order they came.
QStringList take();
// Called, on the reporting thread, after each new report; none to stop.
void setListener(std::function<void()> listener);

} // namespace talvoren::DamageNotices
