#pragma once

#include <QObject>

#include <functional>

namespace talvoren {

// Whether the desktop shows tray icons: a panel serving the StatusNotifier protocol, or an
// XEmbed system tray. Stock GNOME has neither.
//
// The toolkit picks the kind its icons use once per process, when the first icon is made, by
// asking the panel synchronously; an icon of the other kind never shows.
namespace TrayHost {

struct Trays {
    bool statusNotifier = false;
    bool xembed = false;
    bool any() const { return statusNotifier || xembed; }
    friend bool operator==(const Trays&, const Trays&) = default;
};

enum class Kind { statusNotifier, xembed };

// Runs `changed` in `context`'s thread, for as long as `context` lives, with the trays that show
// icons: once either kind is known to, or both are known not to, and again whenever a
// StatusNotifier panel starts or stops serving or an XEmbed tray takes or leaves its selection (a
// panel that restarts, a tray started later or one that quits). Nothing is waited for on the
// calling thread.
void watch(QObject* context, std::function<void(Trays trays)> changed);

// Has the toolkit pick the kind of this process's tray icons off the main thread, where its
// question to a panel that answers late stalls nobody, and runs `settled` in `context`'s thread
// with the kind it picked. Asked before the first icon is made; the pick holds for the process.
void settleIconKind(QObject* context, std::function<void(Kind kind)> settled);

} // namespace TrayHost
} // namespace talvoren
