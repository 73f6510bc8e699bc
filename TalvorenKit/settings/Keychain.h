#pragma once

#include "platform/SecretStore.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace talvoren {

// Every secret of the application (provider keys, "tavily", "sync-code", "account-session"),
// one per account under the service "com.talvoren.app". To callers a missing secret and an
// unreadable one are the same: the empty string.
namespace Keychain {

inline constexpr const char* service = "com.talvoren.app";

// The process-wide store: the desktop's secret service. Tests pass their own store instead.
SecretStore& systemStore();

// Off the main thread: the secret, waiting for a read already asked for; one the keyring refused
// is asked for again, without a prompt. On the main thread it never waits on a keyring that may
// ask: it gives what is known (empty until the read answers) and asks for the read in the
// background.
QString get(SecretStore& store, const QString& key);
inline QString get(const QString& key) {
    return get(systemStore(), key);
}

// Replaces the secret under `key`; an empty value removes it. A failure is returned, never
// hidden, so that the page that asked can tell the user.
SecretStore::WriteResult set(SecretStore& store, const QString& value, const QString& key);
inline SecretStore::WriteResult set(const QString& value, const QString& key) {
    return set(systemStore(), value, key);
}

// The same write, off the calling thread: a keyring that must be created or unlocked shows a
// prompt during the write, and the app keeps answering while it is open. Writes run one at a
// time in the order asked; get() sees a pending value at once. `done` runs on the main thread
// with the result, unless `context` is gone by then. At quit the app waits for the writes still
// on their way, until the quit deadline.
void setLater(SecretStore& store, const QString& value, const QString& key, QObject* context,
              std::function<void(SecretStore::WriteResult)> done = {});
// Waits until every write, read and availability probe asked for so far has finished and, on the
// main thread, delivers their results.
void finishWrites();
// The accounts of `store` whose latest write is still on its way to the keyring.
QStringList writing(SecretStore& store);
bool writing(SecretStore& store, const QString& key);
// How the latest write of `key` ended when the keyring did not take it; none once one landed.
std::optional<SecretStore::WriteResult> notWritten(SecretStore& store, const QString& key);
// Runs `done` on the main thread once every write asked for so far has finished, unless `context`
// is gone by then.
void whenWritten(QObject* context, std::function<void()> done);
// How long a quit waits, at most, for a keyring that asks before it takes the secrets on their way.
inline constexpr int quitWaitMs = 60'000;
// When the quit stops waiting for writes: `quitWaitMs` after the quit began, unless set.
void setQuitDeadline(QDeadlineTimer deadline);

// What a read of a keyring that may ask found, or why it found nothing.
using ReadResult = SecretStore::ReadResult;

// Reads the secret once, on the writers' thread (so it sees every write asked before it). Later
// reads of it in this run give the same answer without asking the keyring again; once the
// keyring refused one read, the others give nothing instead of prompting again, until a write
// (the user typed a key) or retryReads(). `done` runs on the main thread, unless `context` is gone.
void readLater(SecretStore& store, const QString& key, QObject* context,
               std::function<void(const ReadResult&)> done = {});
// At launch, when the keyring would ask or is reached over the bus: every secret of the app, read
// in the background before anything needs one, so that the keyring prompts at most once and the
// app starts meanwhile, its main thread never waiting on the keyring. From then on, each time the
// keyring is unlocked (by the user elsewhere, at a screen's unlock) the reads it refused retry.
void readAtLaunch(SecretStore& store);
// Whether the secret is read in the background, answering later (readLater()), rather than at
// once: asked for already, or asked for now because the store may ask or, on the app's main
// thread, is reached over the bus. False once the answer is known.
bool readsLater(SecretStore& store, const QString& key);
// Runs `job` on the writers' thread, after what was asked before it; inside it get() and set()
// run at once. For the once-only migration, whose reads of a locked keyring must neither hold up
// the start nor prompt once per key.
void inBackground(std::function<void()> job);
// From such a job: the keyring refused a read, so later reads in this run do not ask again.
void noteRefusal(SecretStore& store, SecretStore::WriteResult result);
// What is known without asking the keyring: a pending write, or an answered read.
std::optional<ReadResult> known(SecretStore& store, const QString& key);
// Whether the secret is read in the background (asked for, answered or not), not at once.
bool asked(SecretStore& store, const QString& key);
// The user asked again (Try again, Test), or the keyring was unlocked: reads refused in this run,
// and those that found nothing, ask the keyring once more; whatever waits on whenRetried() of the
// store asks again.
void retryReads(SecretStore& store);
// A take needs the secret the keyring refused in this run (its prompt dismissed): read again in the
// background without a prompt, so only if the keyring no longer asks (unlocked since); the user's
// dismissal holds until they ask or unlock it. False when nothing was refused or it is on its way.
bool retryQuietly(SecretStore& store, const QString& key);
// Runs `again` on the main thread after each retryReads() of `store`, while `context` lives: what
// holds a secret the keyring did not give reads it again.
void whenRetried(SecretStore& store, QObject* context, std::function<void()> again);
// Forgets every answer about a store going away.
void forgetReads(SecretStore& store);

// The store of the providers' keys that requests wait on: the app's settings' store (set by
// AppSettings::shared()), or a test's.
void setProviderKeys(SecretStore* store);
// For a request about to go out without a key, off the main thread: the key of `provider` (its raw
// value) once a read of it still on its way answers, or what such a read found (as get()). Empty
// when none was asked for. On the main thread it never waits.
QString awaitedKey(const QString& provider);
// Whether a read of `provider`'s key is on its way, or found one.
bool keyOnItsWay(const QString& provider);

// The user-facing sentence for a read the keyring refused; empty for success.
QString readMessage(SecretStore::WriteResult result);

// On the main thread of the app, for a store over the bus: what the last call to the store found
// (at first, that one answers), asking it again in the background.
bool isAvailable(SecretStore& store);
inline bool isAvailable() {
    return isAvailable(systemStore());
}

// The user-facing sentence for a failed write; empty for success.
QString message(SecretStore::WriteResult result);

// True in the self-check executable "TalvorenChecks", which must never touch the user's secrets.
bool disabled();

} // namespace Keychain

} // namespace talvoren
