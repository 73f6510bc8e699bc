// A stand-in for the self-check executable: its process name switches the keychain off.
// "keychain": the keychain must neither read nor write. "libsecret": the real store, for runs
// with no reachable Secret Service.
#include "platform/linux/LibsecretStore.h"
#include "settings/Keychain.h"
#include "support/MemorySecretStore.h"

#include <cstdio>
#include <cstring>

using namespace talvoren;

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "keychain") == 0) {
        testing::MemorySecretStore store;
        store.write(Keychain::service, "groq", "existing");
        const QString got = Keychain::get(store, "groq");
        const auto result = Keychain::set(store, "replaced", "groq");
        const bool kept = store.read(Keychain::service, "groq") == QStringLiteral("existing");
        std::printf("get='%s' set=%s stored=%s\n", qPrintable(got),
                    result == SecretStore::WriteResult::ok ? "ok" : "failed", kept ? "kept" : "changed");
        return 0;
    }
    LibsecretStore store;
    const bool available = store.isAvailable();
    const auto result = store.write(Keychain::service, "probe", "value");
    const auto read = store.read(Keychain::service, "probe");
    const char* written = result == SecretStore::WriteResult::ok            ? "ok"
                          : result == SecretStore::WriteResult::unavailable ? "unavailable"
                                                                            : "failed";
    std::printf("available=%d write=%s read=%s\n", available ? 1 : 0, written, read ? "some" : "none");
    return 0;
}
