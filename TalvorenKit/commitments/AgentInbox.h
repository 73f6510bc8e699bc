#pragma once

#include "commitments/ActionProposal.h"

#include <QList>
#include <QString>

#include <functional>

namespace talvoren {

// The proposals waiting for the user's approval: "agent-inbox.json" beside the meetings folder,
// a sorted-keys JSON array, oldest first, at most 50.
//
// The app and a separate MCP server process both write it. Every change runs under an exclusive
// lock on "agent-inbox.json.lock" and re-reads the file inside the lock, so neither loses the
// other's proposals. A file that does not decode is moved aside before the next write, never
// replaced by it. Changes report failure: a proposal that was not written is never "queued".
namespace AgentInbox {

inline constexpr int capacity = 50;

// "agent-inbox.json" in the parent of the app's meetings folder.
QString location();

// The queued proposals in file order; empty for a missing, unreadable or undecodable file.
QList<ActionProposal> load(const QString& path = location());

// Replaces the whole file with the last 50 of `proposals`. False (with `error` set to a sentence)
// when the file could not be written; the old file then stays.
bool save(const QList<ActionProposal>& proposals, const QString& path = location(), QString* error = nullptr);

// Queues the proposal at the end, replacing any earlier one of the same proposer for the same
// commitment and kind.
bool add(const ActionProposal& proposal, const QString& path = location(), QString* error = nullptr);

// Drops the proposal with that id (rewriting the file also when none had it).
bool remove(const QString& id, const QString& path = location(), QString* error = nullptr);

} // namespace AgentInbox

} // namespace talvoren
