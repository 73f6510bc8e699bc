/*
 * Gives each provider one constant row of defaults, returned by reference; the rows have static
 * storage, so neither the reference nor the strings in it ever dangle.
 */
#include "settings/Provider.h"

namespace talvoren {

const ProviderInfo& info(Provider provider) {
    // The initialisers are positional and follow the field order of ProviderInfo. Five
    // neighbouring fields are plain strings, so two swapped values still compile. The empty third
    // string here means this provider has no default transcription model.
    static constexpr ProviderInfo nebius{
        "Nebius Token Factory (NVIDIA Nemotron)", "https://api.tokenfactory.nebius.com/v1", "",
        "nvidia/nemotron-3-super-120b-a12b",      "nvidia/nemotron-3-ultra-550b-a55b",      false};
    static constexpr ProviderInfo groq{"Groq",
                                       "https://api.groq.com/openai/v1",
                                       "whisper-large-v3-turbo",
                                       "qwen/qwen3.8-27b",
                                       "openai/gpt-oss-120b",
                                       true};
    static constexpr ProviderInfo openai{
        "OpenAI", "https://api.openai.com/v1", "gpt-4o-mini-transcribe", "gpt-4.1-mini", "gpt-4.1", true};
    static constexpr ProviderInfo custom{"Custom (OpenAI-compatible)",
                                         "http://localhost:8000/v1",
                                         "whisper-1",
                                         "gpt-4o-mini",
                                         "gpt-4o-mini",
                                         true};
    static constexpr ProviderInfo local{
        "Built-in (on this computer \u00b7 free \u00b7 no key)", "", "", "", "", false};

    // With no default label, a compiler can warn when a new provider lacks a case.
    switch (provider) {
    case Provider::nebius:
        return nebius;
    case Provider::groq:
        return groq;
    case Provider::openai:
        return openai;
    case Provider::custom:
        return custom;
    case Provider::local:
        return local;
    }
    // Reached only by a value outside the enumeration, such as a bad cast.
    return local;
}

} // namespace talvoren
