#pragma once

namespace talvoren::SystemLibraries {

// Readies the desktop's libraries that several of the program's threads use (the keyring's, the
// calendar service's, the settings database's, the accessibility bus's), all on the calling
// thread. The first call does it; any other, on any thread, waits until it is done. The program
// calls it first thing in main(), before any other thread starts; every user of those libraries
// calls it again before its first use, so a process that never ran main() (a test) is safe too.
void prepare();

} // namespace talvoren::SystemLibraries
