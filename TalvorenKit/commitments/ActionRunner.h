#pragma once

#include "commitments/ActionProposal.h"
#include "platform/CalendarWriter.h"
#include "platform/Cancellation.h"
#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"

#include <QString>

#include <functional>

namespace talvoren {

// Carries out one proposal the user approved. It never sends anything: an e-mail becomes an
// unsent draft in the mail application, a reminder an item of the task list, a research brief
// or a note plain text on the clipboard.
namespace ActionRunner {

struct Services {
    UrlOpener* opener = nullptr;
    CalendarWriter* calendar = nullptr;
    Clipboard* clipboard = nullptr;

    static Services system();
};

// The confirmation sentence, or the description of what went wrong.
struct Outcome {
    bool ok = false;
    QString text;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Starts the approval on the main thread; `done` runs there once, when it ends, unless the
// returned token is cancelled first (a dismissed sheet): then it never runs. A mail draft that
// no application could open fails, so the proposal stays in the inbox.
CancellationToken approve(const ActionProposal& proposal, std::function<void(const Outcome&)> done,
                          Services services = Services::system());

// 09:00 on the day of `due`, in the local time zone (the next existing time when a clock change
// skips it).
QDateTime reminderDue(const QDateTime& due);
// The clipboard text of a research brief or a note.
QString clipboardText(const ActionProposal& proposal);

} // namespace ActionRunner

} // namespace talvoren
