// One clean-up in mode api against the given base URL, for tests of what the process prints.
#include "cleanup/CleanupEngine.h"

#include <cstdio>

using namespace talvoren;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const ProviderEndpoint endpoint{QString::fromUtf8(argv[1]), "sk", "", "clean-model", "", "", "custom"};
    CleanupInput input;
    input.raw = QString::fromUtf8(argv[2]);
    const CleanupResult result = Cleanup::run(input, CleanupMode::api, endpoint, true);
    std::printf("result %s: %s\n", qPrintable(result.engine), qPrintable(result.text));
    return 0;
}
