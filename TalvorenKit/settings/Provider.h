#pragma once

#include "settings/RawEnum.h"

#include <QString>

#include <array>
#include <utility>

namespace talvoren {

// The speech and language-model providers the user can choose from, with the values used
// when the user has stored none of their own.
enum class Provider { nebius, groq, openai, custom, local };
template <>
struct RawEnum<Provider> {
    static constexpr std::array table{std::pair{Provider::nebius, "nebius"}, std::pair{Provider::groq, "groq"},
                                      std::pair{Provider::openai, "openai"}, std::pair{Provider::custom, "custom"},
                                      std::pair{Provider::local, "local"}};
};

struct ProviderInfo {
    const char* label;
    const char* defaultBaseURL; // no trailing "/"; empty = none
    const char* defaultTranscriptionModel;
    const char* defaultCleanupModel;
    const char* defaultSmartModel;
    bool transcribesInCloud;
};

const ProviderInfo& info(Provider provider);

inline QString label(Provider p) { return QString::fromUtf8(info(p).label); }
inline QString defaultBaseURL(Provider p) { return QString::fromUtf8(info(p).defaultBaseURL); }
inline QString defaultTranscriptionModel(Provider p) { return QString::fromUtf8(info(p).defaultTranscriptionModel); }
inline QString defaultCleanupModel(Provider p) { return QString::fromUtf8(info(p).defaultCleanupModel); }
inline QString defaultSmartModel(Provider p) { return QString::fromUtf8(info(p).defaultSmartModel); }
inline bool transcribesInCloud(Provider p) { return info(p).transcribesInCloud; }

} // namespace talvoren
