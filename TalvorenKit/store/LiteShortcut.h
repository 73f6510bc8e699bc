#pragma once

#include "platform/GlobalHotKey.h"

#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// The store edition's one global hot key, Control-Option-Space: it starts and finishes a
// dictation from anywhere.
namespace LiteShortcut {

inline constexpr qint64 keyCode = 49; // Space

// The key as the pages show it.
QString keyName();

// Run on the main thread at every press.
extern std::function<void()> handler;

// Registers the key with the desktop (once; later calls answer the first result).
GlobalHotKey::Result install();
// The outcome of install(), none before it ran.
std::optional<GlobalHotKey::Result> result();
// What the pages say when the key could not be registered; empty when it works or was never tried.
// `besideTheButton`: said on the Dictate page, next to its record button; elsewhere the text
// points the user to that page.
QString problem(bool besideTheButton);
QString problem(GlobalHotKey::Result result, bool besideTheButton);

} // namespace LiteShortcut

} // namespace talvoren
