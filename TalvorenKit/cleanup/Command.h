#pragma once

#include <QString>
#include <QStringList>

namespace talvoren::Command {

// System instructions for writing the user's next message in the conversation on screen, with
// up to five of the user's own earlier messages in that app as style samples.
QString replyInstructions(const QString& app, const QStringList& myRecentMessages);

// The text without a surrounding code fence; anything else comes back unchanged.
QString stripFences(const QString& text);

} // namespace talvoren::Command
