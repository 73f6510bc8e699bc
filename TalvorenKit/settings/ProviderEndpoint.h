#pragma once

#include <QString>

namespace talvoren {

// The address, key and model ids of the active provider, taken together at one moment.
// Never stored; a task that needs one consistent endpoint keeps its own copy.
struct ProviderEndpoint {
    QString baseURL;
    QString apiKey;
    QString transcriptionModel;
    QString cleanupModel;
    QString smartModel;
    QString language;
    // Raw value of the provider the settings built this for; empty for an endpoint made by hand.
    // A model id learned from a request is stored under this provider, whichever is active by then.
    QString provider;

    // A copy that uses the larger model for chat calls, when one is set.
    ProviderEndpoint smart() const {
        ProviderEndpoint copy = *this;
        if (!smartModel.isEmpty()) copy.cleanupModel = smartModel;
        return copy;
    }

    friend bool operator==(const ProviderEndpoint&, const ProviderEndpoint&) = default;
};

} // namespace talvoren
