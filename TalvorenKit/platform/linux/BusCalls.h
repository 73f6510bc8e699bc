#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <optional>

namespace talvoren {

// Calls on a D-Bus connection that wait for their answer, from any thread. Every wait of this
// program goes through here, never through QDBusConnection::call(), QDBusInterface or the bus's
// own interface(): the toolkit keeps the last answer's error in the connection and swaps it in
// with no lock, so two threads waiting at once on one connection (the session bus is shared by
// the whole process) release the same text twice and corrupt the heap. A pending call keeps its
// answer to itself.
namespace BusCalls {

// The answer, or an error message: "org.freedesktop.DBus.Error.NoReply" after `timeoutMs`,
// "org.freedesktop.DBus.Error.Disconnected" without a connection.
QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs);

// A property through org.freedesktop.DBus.Properties.Get, unwrapped from its variant; none when the
// peer does not answer it. `autoStart`: whether asking may start the service.
std::optional<QVariant> property(const QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& name, int timeoutMs,
                                 bool autoStart = true);

// Whether a program holds `name` on the bus now; none when the bus does not say.
std::optional<bool> nameHasOwner(const QDBusConnection& bus, const QString& name, int timeoutMs);

// Whether the bus can start a program for `name`; none when the bus does not say.
std::optional<bool> activatable(const QDBusConnection& bus, const QString& name, int timeoutMs);

} // namespace BusCalls

} // namespace talvoren
