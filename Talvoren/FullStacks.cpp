// Linked into the sanitizer build of the programs that reach AT-SPI and libsecret, and of the
// speech tests, whose ONNX Runtime threads have libstdc++ keep an entry for each of their
// thread-local destructors. The leak suppressions for those libraries' own leaks name them or
// functions inside them, which only full stacks through libraries built without frame pointers
// show. Such a stack costs every allocation about ten times over, so the other test binaries keep
// the sanitizer's fast one. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
