#pragma once

class QWidget;

namespace talvoren::FocusKeeper {

// A control that disables itself while it has the focus (a "Test" button while its test runs)
// would hand the focus to the next field in the chain, which selects its text: typing then
// overwrites it. Instead the focus rests on the control's parent and comes back to the control
// when it is enabled again, unless the user has moved it meanwhile. Once per application.
void install();

// The first control Tab reaches inside `part` (shown or about to be), outside `except`; or null.
QWidget* firstStop(QWidget* part, const QWidget* except = nullptr);

// A part that replaces `leaving` (a rebuilt section, a card that goes) takes the focus `leaving`
// holds to its own first stop, or else to `fallback`'s, or else to `heading`: otherwise Qt hands
// it to whatever comes next in the window's chain, far from what the user was doing. Call before
// `leaving` is hidden.
void handOver(QWidget* leaving, QWidget* replacement, QWidget* fallback, QWidget* heading = nullptr);

} // namespace talvoren::FocusKeeper
