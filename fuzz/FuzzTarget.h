#pragma once

// One reader of outside or stored input, as a fuzzing entry point. In the fuzzing build each
// target is a libFuzzer binary of its own; in the ordinary build every target is linked into one
// test binary that replays the kept corpora and reproducers, so what was found stays fixed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvoren::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    Entry entry;
};

// Registers a target for the replay; returns true so a static initialiser can call it.
bool add(const char* name, Entry entry);
const std::vector<Target>& targets();

// Called once before the first input: the Qt application object the readers expect.
void prepare();

} // namespace talvoren::fuzz

// Defines the target `name`. Every target registers itself; a fuzzing binary runs the one it was
// built for (FuzzMain.cpp), the replay test runs them all.
#define TALVOREN_FUZZ_TARGET(name)                                                                           \
    static int fuzz_##name(const std::uint8_t* data, std::size_t size);                                      \
    [[maybe_unused]] static const bool registered_##name = talvoren::fuzz::add(#name, fuzz_##name);          \
    static int fuzz_##name(const std::uint8_t* data, std::size_t size)
