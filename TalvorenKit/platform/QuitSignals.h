#pragma once

namespace talvoren::QuitSignals {

// SIGTERM and SIGHUP (what the session sends at logout, or a terminal that closes) quit the
// application as its Quit does, on the main thread: whatever holds a quit (a secret on its way to
// the keyring) holds this one too. Without it the process would end at once, mid-write. Call once,
// on the main thread, after the application object exists; later signals while the quit is held
// change nothing.
void quitOnTermination();
// Once the application's loop is over, the signals end the process at once again.
void endOnTermination();

} // namespace talvoren::QuitSignals
