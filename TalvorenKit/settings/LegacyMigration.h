#pragma once

#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QString>

namespace talvoren {

// Carries a setup of the product's earlier name, Brindlow, over once per user account: its
// preferences, provider keys, data folder and log folder. Runs at start-up, before anything
// else touches the preferences, the keyring or the folders. Every step is best effort and
// silent, and a second run does nothing.
namespace LegacyMigration {

inline constexpr const char* legacyDomain = "com.brindlow.app";
inline constexpr const char* legacyService = "com.brindlow.app";

struct Paths {
    QString oldData; // ~/.local/share/Brindlow
    QString newData; // ~/.local/share/Talvoren
    QString oldLogs; // ~/.local/state/Brindlow/logs
    QString newLogs; // ~/.local/state/Talvoren/logs
};
Paths userPaths();

// `standard` is this product's preferences domain, `legacy` the earlier product's.
void run(Preferences& standard, const Preferences& legacy, SecretStore& secrets, const Paths& paths);
// On the user's own domains, keyring and folders.
void run();

} // namespace LegacyMigration

} // namespace talvoren
