#pragma once

namespace talvoren {

// The colour maps of the application's windows. The toolkit gives every window a colour map of
// its own, even one that draws in the screen's own visual, where the screen's map would show the
// same colours. Programs that read the screen window by window (screenshot tools such as xwd,
// which read each window through its own map) then show one of our windows lying over another
// of ours as a black rectangle, although the screen shows it right.
namespace WindowColormaps {

// From now on every window the application creates in the screen's visual uses the screen's
// colour map, and so do those already created. Does nothing off X11. Main thread.
void shareScreenColormap();

} // namespace WindowColormaps
} // namespace talvoren
