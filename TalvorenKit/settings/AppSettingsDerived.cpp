/*
 * Works out answers from the stored settings fields instead of handing them out raw: a cleaned
 * endpoint, whether dictation can run, the tone for an app, and the shortcut in force for an
 * action. The queries only read members and correct copies, so stored text stays as typed. Changes
 * go through the setters, except that a model replacement for an inactive provider is written
 * straight into the preferences domain. shortcut() is the one lookup that owner() relies on, so
 * conflicts are judged against defaults and cleared entries too.
 */
#include "settings/AppSettings.h"

#include "settings/Languages.h"
#include "settings/PromptMode.h"
#include "settings/TalkKeys.h"
#include "settings/TextBlanks.h"

namespace talvoren {

ProviderEndpoint AppSettings::endpoint() const {
    QString transcription = TextBlanks::trimmedSpacesAndTabs(m_transcriptionModel);
    QString base = TextBlanks::trimmedSpacesAndTabs(m_baseURL);
    while (base.startsWith(u'/')) base.remove(0, 1);
    while (base.endsWith(u'/')) base.chop(1);
    // The turbo model handles Indian languages poorly; its full sibling does not.
    if (transcription == QLatin1String("whisper-large-v3-turbo")) {
        // One Indian language among several is enough to swap the model, and only the local copy
        // changes.
        for (const QString& code : m_spokenLanguages) {
            if (Languages::indian().contains(code)) {
                transcription = QStringLiteral("whisper-large-v3");
                break;
            }
        }
    }
    return ProviderEndpoint{base,
                            m_apiKey.trimmed(),
                            transcription,
                            TextBlanks::trimmedSpacesAndTabs(m_cleanupModel),
                            TextBlanks::trimmedSpacesAndTabs(m_smartModel),
                            TextBlanks::trimmedSpacesAndTabs(m_language).toLower(),
                            toRaw(m_provider)};
}

// A custom provider counts as usable without a key; the providers under default need one that
// isn't blank.
bool AppSettings::canUseCloud() const {
    switch (m_provider) {
    case Provider::local: return false;
    case Provider::custom: return true;
    default: return !TextBlanks::trimmedSpacesAndTabs(m_apiKey).isEmpty();
    }
}

// Local is ready even though canUseCloud() is false for it.
bool AppSettings::isReady() const { return m_provider == Provider::local || canUseCloud(); }

Tone AppSettings::tone(const std::optional<QString>& bundleID) const {
    if (!bundleID) return m_defaultTone;
    // The first matching rule wins, so the order of m_toneRules matters when an app is listed
    // twice.
    for (const AppToneRule& rule : m_toneRules)
        if (rule.bundleID == *bundleID) return rule.tone;
    return m_defaultTone;
}

Tone AppSettings::tone(const FocusContext& context) const {
    for (const AppToneRule& rule : m_toneRules)
        if (rule.bundleID == context.bundleID) return rule.tone;
    // Reached only when no rule names the app, so an explicit rule overrides prompt detection,
    // which in turn overrides the default tone.
    if (m_autoPromptMode && PromptMode::isPromptTarget(context.bundleID, context.windowTitle)) return Tone::prompt;
    return m_defaultTone;
}

void AppSettings::applyResolvedModel(ModelResolver::Kind kind, const QString& missing, const QString& replacement,
                                     const QString& provider) {
    // An empty provider means the active one; a name that matches no Provider leaves everything
    // unchanged.
    const auto target = provider.isEmpty() ? std::optional<Provider>(m_provider) : fromRaw<Provider>(provider);
    if (!target) return;
    if (*target == m_provider) {
        // Any kind other than transcription may mean the smart or the cleanup model. The missing
        // id decides: it replaces the smart model if that is what is set there, otherwise the
        // cleanup model.
        if (kind == ModelResolver::Kind::transcription)
            setTranscriptionModel(replacement);
        else if (!m_smartModel.isEmpty() && TextBlanks::trimmedSpacesAndTabs(m_smartModel) == missing)
            setSmartModel(replacement);
        else
            setCleanupModel(replacement);
        return;
    }
    // The user switched providers while the request ran: the id belongs to the provider that
    // answered, so it goes under that provider's key and the active values stay.
    Preferences& domain = writeDomain();
    const QString raw = toRaw(*target);
    QString key = QStringLiteral("transcriptionModel.") + raw;
    if (kind != ModelResolver::Kind::transcription) {
        // The members hold the active provider's models, so the other provider's smart model is
        // read from its own key, or from its default if none is stored.
        const QString smart =
            domain.stringValue(QStringLiteral("smartModel.") + raw).value_or(defaultSmartModel(*target));
        const bool replacesSmart = !smart.isEmpty() && TextBlanks::trimmedSpacesAndTabs(smart) == missing;
        key = (replacesSmart ? QStringLiteral("smartModel.") : QStringLiteral("cleanupModel.")) + raw;
    }
    // A model a command named for itself is the command's: its replacement is too.
    if (persists(key)) domain.setString(key, replacement);
}

bool AppSettings::learn(const QString& word) {
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty() || m_dictionary.contains(trimmed)) return false;
    QStringList words = m_dictionary;
    // Removes spellings that differ only in case, so the new one replaces them at the end:
    // learning "Qt" turns ["qt", "Rust"] into ["Rust", "Qt"].
    words.removeIf([&](const QString& w) { return w.compare(trimmed, Qt::CaseInsensitive) == 0; });
    setDictionary(words);
    words << trimmed;
    setDictionary(words);
    return true;
}

QString AppSettings::talkKeyLabel() const {
    // A talk combination takes precedence over the single hotkey.
    if (m_talkCombo) return m_talkCombo->label();
    return TalkKeys::label(TalkKeys::working(m_hotkey));
}

std::optional<KeyCombo> AppSettings::builtInShortcut(ShortcutAction action) {
    constexpr quint64 controlOption = KeyCombo::control | KeyCombo::option;
    switch (action) {
    case ShortcutAction::cancel: return KeyCombo{53, 0, QStringLiteral("Esc")};
    case ShortcutAction::palette: return KeyCombo{40, controlOption, QStringLiteral("K")};
    case ShortcutAction::writeIn: return KeyCombo{37, controlOption, QStringLiteral("L")};
    default: return std::nullopt;
    }
}

QString AppSettings::label(ShortcutAction action) { return title(action); }

// Three states are told apart: a stored combination, one the user cleared, and one never touched,
// which alone gets the built-in.
std::optional<KeyCombo> AppSettings::shortcut(ShortcutAction action) const {
    const QString raw = toRaw(action);
    const auto it = m_shortcuts.constFind(raw);
    if (it != m_shortcuts.constEnd()) return *it;
    if (m_clearedShortcuts.contains(raw)) return std::nullopt;
    return builtInShortcut(action);
}

void AppSettings::setShortcut(ShortcutAction action, const std::optional<KeyCombo>& combo) {
    const QString raw = toRaw(action);
    ShortcutMap map = m_shortcuts;
    QSet<QString> cleared = m_clearedShortcuts;
    if (combo) {
        map.insert(raw, *combo);
        setShortcuts(map);
        cleared.remove(raw);
        setClearedShortcuts(cleared);
    } else {
        map.remove(raw);
        setShortcuts(map);
        // Without this mark, shortcut() would find no entry and bring the built-in back.
        cleared.insert(raw);
        setClearedShortcuts(cleared);
    }
}

// Returns a sentence for the user naming the conflict, or nothing if the combination is free. The
// except arguments leave out the binding being edited, so it doesn't conflict with itself.
std::optional<QString> AppSettings::owner(const KeyCombo& combo, std::optional<ShortcutAction> except,
                                          bool exceptTalk) const {
    if (!exceptTalk && m_talkCombo == combo) return QStringLiteral("Already your talk key");
    for (ShortcutAction action : allCases<ShortcutAction>()) {
        if (action == except) continue;
        // An action without a shortcut yields an empty optional, which never equals a combination.
        if (shortcut(action) == combo)
            return QStringLiteral("Already used for \u201c%1\u201d").arg(label(action));
    }
    return std::nullopt;
}

} // namespace talvoren
