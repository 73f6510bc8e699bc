/*
 * Recognises a missing-model error and chooses a substitute from the provider's listing. best()
 * fetches the ids and hands them to pick() with the endpoint's model for that role; pick() works
 * through ever looser rules and returns at the first hit. The receiver for switched models is a
 * process-wide slot behind a mutex, which best() doesn't call itself.
 */
#include "settings/ModelResolver.h"

#include "settings/APIError.h"

#include <QSet>

#include <algorithm>
#include <mutex>

namespace talvoren::ModelResolver {

namespace {

const QStringList preferredTranscription = {
    "whisper-large-v3-turbo", "gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-large-v3", "whisper-1",
};

const QStringList preferredChat = {
    "qwen/qwen3.8-27b", "openai/gpt-oss-20b", "openai/gpt-oss-120b",     "gpt-4.1-mini",
    "gpt-4o-mini",      "gpt-5-mini",         "llama-3.3-70b-versatile", "llama-3.1-8b-instant",
};

// Models that are no chat model whatever their family.
const QStringList notChat = {
    "whisper",    "guard",      "tts",    "orpheus", "embed", "safeguard",
    "transcribe", "moderation", "dall-e", "image",   "audio",
};

const QStringList nemotronSizes = {"ultra", "super", "nano", "lightning"};

// Expects lower-case input, since the words are lower-case and match anywhere: "llama-guard" is
// refused for "guard".
bool isChatModel(const QString& lowered) {
    return std::none_of(notChat.begin(), notChat.end(),
                        [&](const QString& word) { return lowered.contains(word); });
}

std::mutex receiverMutex;
Resolved receiver;

} // namespace

bool isModelMissing(const std::exception& error) {
    const auto* api = dynamic_cast<const APIError*>(&error);
    if (!api || api->kind() != APIError::Kind::http) return false;
    const QString message = api->serverMessage().toLower();
    switch (api->status()) {
    case 404:
        return true;
    case 400:
    // These statuses have other causes too, so the text must confirm it: "model x has been
    // decommissioned" passes, "invalid temperature" doesn't.
    case 403:
        return message.contains(QLatin1String("model")) &&
               (message.contains(QLatin1String("not")) || message.contains(QLatin1String("decommission")));
    default:
        return false;
    }
}

std::optional<QString> pick(Kind kind, const QString& old, const QStringList& ids) {
    QStringList candidates;
    for (const QString& id : ids)
        if (id != old) candidates << id;
    // Sorting makes the choice independent of the order in which the provider lists its models.
    std::sort(candidates.begin(), candidates.end());
    const QSet<QString> present(candidates.begin(), candidates.end());

    if (kind == Kind::transcription) {
        for (const QString& id : preferredTranscription)
            if (present.contains(id)) return id;
        for (const QString& id : candidates)
            if (id.contains(QLatin1String("whisper")) || id.contains(QLatin1String("transcribe"))) return id;
        return std::nullopt;
    }

    // The exact old id is already gone from the candidates, so a match here differs from it only
    // in letter case.
    for (const QString& id : candidates)
        if (id.compare(old, Qt::CaseInsensitive) == 0) return id;

    QStringList nemotron;
    for (const QString& id : candidates) {
        const QString lowered = id.toLower();
        if (lowered.contains(QLatin1String("nemotron")) && isChatModel(lowered)) nemotron << id;
    }
    // Same size class first: a retired "super" model is best replaced by another "super".
    const QString oldLowered = old.toLower();
    // With old "nemotron-super-1" and "nemotron-nano-2" and "nemotron-super-2" on offer, this
    // picks "nemotron-super-2", although nano sorts first. An old id that names no size falls
    // through to the first Nemotron.
    for (const QString& size : nemotronSizes) {
        if (!oldLowered.contains(size)) continue;
        for (const QString& id : nemotron)
            if (id.toLower().contains(size)) return id;
    }
    if (!nemotron.isEmpty()) return nemotron.first();

    for (const QString& id : candidates) {
        const QString lowered = id.toLower();
        if (lowered.startsWith(QLatin1String("nvidia/")) && isChatModel(lowered)) return id;
    }
    for (const QString& id : preferredChat)
        if (present.contains(id)) return id;
    // Last resort: the first id in sort order that no excluded word rules out.
    for (const QString& id : candidates)
        if (isChatModel(id.toLower())) return id;
    return std::nullopt;
}

std::optional<QString> best(Kind kind, const ProviderEndpoint& endpoint, const ModelList& list,
                            const CancellationToken& cancel) {
    QStringList ids;
    try {
        ids = list(endpoint, cancel);
    } catch (const std::exception&) {
        // A failed listing looks the same to the caller as one without a suitable model.
        return std::nullopt;
    }
    if (ids.isEmpty()) return std::nullopt;
    return pick(kind, kind == Kind::transcription ? endpoint.transcriptionModel : endpoint.cleanupModel, ids);
}

void setOnResolved(Resolved r) {
    std::lock_guard lock(receiverMutex);
    receiver = std::move(r);
}

Resolved onResolved() {
    std::lock_guard lock(receiverMutex);
    // Returns a copy, so the caller runs the receiver after the lock is released and the receiver
    // may itself call setOnResolved().
    return receiver;
}

} // namespace talvoren::ModelResolver
