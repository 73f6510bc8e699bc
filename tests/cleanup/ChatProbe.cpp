// One chat call against the given base URL, for tests of what the process prints.
#include "cleanup/Chat.h"

#include <cstdio>

using namespace talvoren;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const ProviderEndpoint endpoint{QString::fromUtf8(argv[1]), "sk", "", "gpt-4o-mini", "", "", "openai"};
    try {
        std::printf("answer %s\n", qPrintable(Cleanup::chat("s", "u", endpoint, 0)));
    } catch (const std::exception& e) {
        std::printf("error %s\n", qPrintable(Cleanup::describe(e)));
    }
    return 0;
}
