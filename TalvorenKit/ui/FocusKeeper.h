#pragma once

namespace talvoren::FocusKeeper {

// A control that disables itself while it has the focus (a "Test" button while its test runs)
// would hand the focus to the next field in the chain, which selects its text: typing then
// overwrites it. Instead the focus rests on the control's parent and comes back to the control
// when it is enabled again, unless the user has moved it meanwhile. Once per application.
void install();

} // namespace talvoren::FocusKeeper
