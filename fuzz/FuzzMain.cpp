// The libFuzzer entry points of one target's binary: TALVOREN_FUZZ_NAME names the target.
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
talvoren::fuzz::Entry entry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talvoren::fuzz::prepare();
    // Static initialisers filled this table before main, so the name is looked up once here. With
    // no match entry stays null, and the run aborts before LLVMFuzzerTestOneInput could call
    // through it.
    for (const talvoren::fuzz::Target& target : talvoren::fuzz::targets())
        if (std::strcmp(target.name, TALVOREN_FUZZ_NAME) == 0) entry = target.entry;
    if (!entry) {
        std::fprintf(stderr, "no fuzz target named %s\n", TALVOREN_FUZZ_NAME);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return entry(data, size);
}
