/*
 * Holds the application's settings in memory, fills them from a key-value store and writes changes
 * back. load() finds the provider first, because the API key, base URL and model names belong to
 * it. The plain setters go through assign(), which replaces the member, stores it with the
 * overload for its type and emits the change signal. The API key comes from the secret store
 * instead, sometimes after the start, and m_keyGeneration tells a late answer from a current one.
 * Writes go to the scratch domain in a test run and are skipped for keys touched inside
 * forThisRun().
 */
#include "settings/AppSettings.h"

#include "settings/Keychain.h"
#include "settings/Languages.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMetaMethod>
#include <QMetaObject>
#include <QScopeGuard>

#include <cmath>
#include <type_traits>

namespace talvoren {

// Shared by all instances. While it is true, writeDomain() hands out the scratch domain; load()
// reads the standard one either way.
bool AppSettings::testRun = false;

namespace {

// The stored form of each kind of value. Lists are JSON arrays, maps JSON objects, enumerations
// their raw value, the set of cleared shortcuts a plain string list.

template <typename T>
concept RawEnumeration = std::is_enum_v<T> && requires { RawEnum<T>::table; };

bool store(Preferences& p, const QString& key, bool v) {
    return p.setBool(key, v);
}
bool store(Preferences& p, const QString& key, double v) {
    return p.setDouble(key, v);
}
bool store(Preferences& p, const QString& key, const QString& v) {
    return p.setString(key, v);
}
// Enumerations are stored by name, not by number, so reordering the enumerators does not change
// what a stored setting means.
template <RawEnumeration E> bool store(Preferences& p, const QString& key, E v) {
    return p.setString(key, toRaw(v));
}
bool store(Preferences& p, const QString& key, const QStringList& v) {
    return p.setJson(key, QJsonArray::fromStringList(v));
}
bool store(Preferences& p, const QString& key, const QSet<QString>& v) {
    QStringList list(v.begin(), v.end());
    // A QSet has no fixed order, so sorting makes equal sets give the same stored list.
    list.sort();
    return p.setStringList(key, list);
}
// QStringList is itself a QList<QString>, and strings have no toJson(). The plain overload above
// is preferred over this template, which keeps string lists out of it.
template <typename Record> bool store(Preferences& p, const QString& key, const QList<Record>& v) {
    QJsonArray array;
    for (const Record& r : v) array.append(r.toJson());
    return p.setJson(key, array);
}
bool store(Preferences& p, const QString& key, const UserTheme& v) {
    return p.setJson(key, v.toJson());
}
bool store(Preferences& p, const QString& key, const ShortcutMap& v) {
    QJsonObject object;
    for (auto it = v.begin(); it != v.end(); ++it) object.insert(it.key(), it.value().toJson());
    return p.setJson(key, object);
}
// No combination is stored as no key at all, so load() reads the missing key back as an empty
// optional.
bool store(Preferences& p, const QString& key, const std::optional<KeyCombo>& v) {
    if (v) return p.setJson(key, v->toJson());
    return p.remove(key);
}

// Declared without a body: a setting whose type has no specialization below fails to build instead
// of being read in the wrong form. Each specialization must accept what the store() overload for
// that type writes.
template <typename T>
std::optional<T> read(const Preferences& p, const QString& key);

template <>
std::optional<bool> read(const Preferences& p, const QString& key) {
    return p.boolValue(key);
}
template <>
std::optional<double> read(const Preferences& p, const QString& key) {
    return p.doubleValue(key);
}
template <>
std::optional<QString> read(const Preferences& p, const QString& key) {
    return p.stringValue(key);
}
// Function templates cannot be partly specialized for a family of types, so enumerations have a
// reader of their own, and get() picks between the two.
template <RawEnumeration E>
std::optional<E> readRaw(const Preferences& p, const QString& key) {
    const auto raw = p.stringValue(key);
    return raw ? fromRaw<E>(*raw) : std::nullopt;
}
template <>
std::optional<QStringList> read(const Preferences& p, const QString& key) {
    const auto json = p.jsonValue(key);
    if (!json || !json->isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : json->toArray()) {
        // One element of another type rejects the whole list: ["a", 3] gives nullopt, not ["a"],
        // and get() then returns the fallback.
        if (!v.isString()) return std::nullopt;
        out << v.toString();
    }
    return out;
}
template <>
std::optional<QSet<QString>> read(const Preferences& p, const QString& key) {
    // Sets are written with setStringList(), not as JSON, so they must be read with the matching
    // call.
    const auto list = p.stringListValue(key);
    if (!list) return std::nullopt;
    return QSet<QString>(list->begin(), list->end());
}
template <typename Record>
std::optional<QList<Record>> readRecords(const Preferences& p, const QString& key) {
    const auto json = p.jsonValue(key);
    if (!json || !json->isArray()) return std::nullopt;
    QList<Record> out;
    for (const QJsonValue& v : json->toArray()) {
        // One bad element makes the whole list undecodable, as a strict JSON decoder would.
        if (!v.isObject()) return std::nullopt;
        auto record = Record::fromJson(v.toObject());
        if (!record) return std::nullopt;
        out << *record;
    }
    // An empty array arrives here as an empty list, not as nullopt. A user who removed the last
    // tone rule or snippet therefore does not get the defaults back.
    return out;
}
template <>
std::optional<QList<AppToneRule>> read(const Preferences& p, const QString& key) {
    return readRecords<AppToneRule>(p, key);
}
template <>
std::optional<QList<Snippet>> read(const Preferences& p, const QString& key) {
    return readRecords<Snippet>(p, key);
}
template <>
std::optional<QList<UserTheme>> read(const Preferences& p, const QString& key) {
    return readRecords<UserTheme>(p, key);
}
template <>
std::optional<UserTheme> read(const Preferences& p, const QString& key) {
    const auto json = p.jsonValue(key);
    if (!json || !json->isObject()) return std::nullopt;
    return UserTheme::fromJson(json->toObject());
}
template <>
std::optional<KeyCombo> read(const Preferences& p, const QString& key) {
    const auto json = p.jsonValue(key);
    if (!json || !json->isObject()) return std::nullopt;
    return KeyCombo::fromJson(json->toObject());
}
template <>
std::optional<ShortcutMap> read(const Preferences& p, const QString& key) {
    const auto json = p.jsonValue(key);
    if (!json || !json->isObject()) return std::nullopt;
    ShortcutMap out;
    const QJsonObject object = json->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject()) return std::nullopt;
        const auto combo = KeyCombo::fromJson(it.value().toObject());
        // One combination that cannot be decoded drops the whole map, so shortcuts are loaded
        // together or not at all.
        if (!combo) return std::nullopt;
        out.insert(it.key(), *combo);
    }
    return out;
}

// Loads a plain value: enumerations by raw value, everything else by its stored form.
template <typename T>
T get(const Preferences& p, const char* key, const T& fallback) {
    // A missing value and one that cannot be decoded look the same here: both give the fallback.
    // Nothing is written back, so a default that changes later reaches users who have not stored a
    // value of their own.
    if constexpr (RawEnumeration<T>)
        return readRaw<T>(p, QLatin1String(key)).value_or(fallback);
    else
        return read<T>(p, QLatin1String(key)).value_or(fallback);
}

// Expects low to be no greater than high. With the bounds 1.5 and 5.0, 0.2 gives 1.5, 3.0 stays
// and 9.0 gives 5.0.
double clamped(double x, double low, double high) {
    // NaN fails the first test and becomes the lower bound.
    const double lower = x > low ? x : low;
    return lower < high ? lower : high;
}

// The expansion of the old "my email" placeholder snippet that earlier versions shipped.
const QString legacyPlaceholderEmail = QStringLiteral("you@example.com");

} // namespace

LocaleInfo LocaleInfo::system() {
    const QLocale locale = QLocale::system();
    LocaleInfo info;
    // AnyTerritory names no region, so the field is then left as LocaleInfo starts it.
    if (locale.territory() != QLocale::AnyTerritory) info.region = QLocale::territoryToCode(locale.territory());
    info.preferredLanguages = locale.uiLanguages();
    return info;
}

// Both preference domains are held by reference and must outlive this object.
AppSettings::AppSettings(Preferences& standard, Preferences& scratch, SecretStore& secrets,
                         const LocaleInfo& locale, QObject* parent)
    : QObject(parent), m_standard(standard), m_scratch(scratch), m_secrets(secrets), m_locale(locale) {
    // Members are set directly here, before anyone can have connected to the signals. A key
    // problem found at this point is still kept in m_keyReadProblem, which readKeyAgain() tests
    // later.
    load();
    // The keyring was unlocked, or the user asked again elsewhere (the sync row's Try again).
    Keychain::whenRetried(m_secrets, this, [this] { readKeyAgain(); });
}

// The object belongs to the thread that makes the first call, and queued changes run there, so
// that first call must come from the main thread.
AppSettings& AppSettings::shared() {
    static std::unique_ptr<Preferences> standard = PreferencesDomains::standard();
    static std::unique_ptr<Preferences> scratch = PreferencesDomains::suite(QStringLiteral("com.talvoren.test-run"));
    // The wiring below sits inside the initializer so that it runs once, together with the
    // creation of the object.
    static AppSettings* instance = [] {
        // What a change sets off elsewhere (reports, the captions' recogniser) is wired by the
        // application delegate, which sits above the engines.
        auto* settings = new AppSettings(*standard, *scratch, Keychain::systemStore(), LocaleInfo::system());
        // A request taken while the keyring is still being read waits for the key.
        Keychain::setProviderKeys(&Keychain::systemStore());
        // Replacements are found on worker threads; the settings change on the main thread.
        ModelResolver::setOnResolved([settings](ModelResolver::Kind kind, const QString& missing,
                                                const QString& replacement, const QString& provider) {
            // The capture by value copies the strings. The callback's references may be gone by
            // the time the queued call runs.
            QMetaObject::invokeMethod(
                settings, [=] { settings->applyResolvedModel(kind, missing, replacement, provider); },
                Qt::QueuedConnection);
        });
        return settings;
    }();
    return *instance;
}

// load() uses this list whole when no readable one is stored. A stored list is not merged with it,
// so an entry added here does not reach users who already have their own.
const QList<AppToneRule>& AppSettings::defaultToneRules() {
    // The mail, office and chat programs a Linux desktop has, under the identifiers the workspace
    // reports for them: formal for mail and documents, casual for work chat, very casual for
    // personal messages.
    static const QList<AppToneRule> rules{
        {QStringLiteral("org.mozilla.Thunderbird"), QStringLiteral("Thunderbird"), Tone::formal},
        {QStringLiteral("org.gnome.Evolution"), QStringLiteral("Evolution"), Tone::formal},
        {QStringLiteral("org.libreoffice.LibreOffice.writer"), QStringLiteral("LibreOffice Writer"),
         Tone::formal},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), Tone::casual},
        {QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"), Tone::veryCasual},
        {QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp"), Tone::veryCasual},
        {QStringLiteral("com.hnc.Discord"), QStringLiteral("Discord"), Tone::veryCasual},
    };
    return rules;
}

// English comes first, then what the user's first three languages add. For "en-US", "en", "hi-IN",
// "hi", "fr-FR", "de-DE" the distinct languages are en, hi and fr, and the loop stops at "de-DE".
// The result is en, hi, fr, provided Languages lists them.
QStringList AppSettings::defaultSpokenLanguages(const LocaleInfo& locale) {
    QStringList out{QStringLiteral("en")};
    // The system lists several forms of one language ("en-US", "en", "hi-IN", "hi"): the user's
    // first three languages are the first three distinct ones.
    QStringList languages;
    for (const QString& preferred : locale.preferredLanguages) {
        // Region and script are cut off at the first "-" or "_", so "hi-IN", "hi_IN" and "hi"
        // count as one language.
        const QString language =
            preferred.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (languages.size() == 3) break;
        if (languages.contains(language)) continue;
        // The language takes one of the three places before it is looked up, so one that Languages
        // does not list still uses up a place.
        languages << language;
        const QString code = preferred.left(2);
        if (Languages::spokenByCode(code) && !code.isEmpty() && !out.contains(code)) out << code;
    }
    // In India Hindi is added even when the three places went to others: fr, de and es there give
    // en, fr, de, es, hi if all are listed.
    if (locale.region == QLatin1String("IN") && !out.contains(QLatin1String("hi"))) out << QStringLiteral("hi");
    return out;
}

// Asked anew for each write, so a change of testRun holds from the next one. switchProvider()
// reads from here too and so finds provider values saved during the same test run.
Preferences& AppSettings::writeDomain() const { return testRun ? m_scratch : m_standard; }

// Changes made inside the callback take effect and emit their signals but are not stored. The
// previous flag is put back instead of false, so an inner call does not end an outer one, and the
// guard does this even if the callback throws.
void AppSettings::forThisRun(const std::function<void()>& changes) {
    const bool outer = m_runOnly;
    m_runOnly = true;
    const auto done = qScopeGuard([this, outer] { m_runOnly = outer; });
    changes();
}

// Asking has a side effect: inside forThisRun() the key is marked as belonging to this run. The
// mark outlasts the callback, so a later setHotkey() after one made in there is not stored either.
bool AppSettings::persists(const QString& key) {
    if (m_runOnly) m_runOwn.insert(key);
    return !m_runOwn.contains(key);
}

template <typename T>
void AppSettings::assign(T& member, const T& value, void (AppSettings::*changed)(), const char* key) {
    // Compared before the member is overwritten, since afterwards the two would be equal.
    const bool differs = !(member == value);
    member = value;
    // An unchanged value is stored too. Picking the provider that was only a fallback so far thus
    // creates the "provider" key, whose presence load() tests.
    if (persists(QLatin1String(key))) stored(store(writeDomain(), QLatin1String(key), member));
    // Sent last, so that a listener reading the setting sees the new value.
    if (differs) Q_EMIT(this->*changed)();
}

void AppSettings::stored(bool ok) {
    // Said once: every change after it meets the same disk. The change holds for this run and
    // goes out with the next write that lands.
    if (ok || m_saveFailing) {
        // With a listener connected, the results failed, failed, ok, failed give two messages, for
        // the first and the last: a success clears the flag and makes the next failure news again.
        m_saveFailing = !ok;
        return;
    }
    // A failure before anyone listens (at launch) is said with the first change after.
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppSettings::saveFailed))) return;
    // Set before the signal, so that a listener which changes a setting in reply does not set off
    // a second message.
    m_saveFailing = true;
    const QString reason = writeDomain().writeFailure();
    Q_EMIT saveFailed(QStringLiteral("Couldn't save your settings: %1")
                          .arg(reason.isEmpty() ? QStringLiteral("the file couldn't be written") : reason));
}

// The order matters. The provider comes first because other keys end in its name, each migration
// runs before the value it repairs is read, and the spoken languages come before the default that
// depends on them.
void AppSettings::load() {
    const Preferences& p = m_standard;
    m_reloading = false;
    m_talkCombo.reset();

    // With no choice stored, a Groq key in the secret store selects Groq; without one the local
    // provider is used.
    if (const auto stored = readRaw<Provider>(p, QStringLiteral("provider")))
        m_provider = *stored;
    else
        m_provider = Keychain::get(m_secrets, QStringLiteral("groq")).isEmpty() ? Provider::local : Provider::groq;
    // A locked keyring answers later: a key found then still makes its provider the active one.
    if (!p.contains(QStringLiteral("provider")) && Keychain::asked(m_secrets, QStringLiteral("groq")) &&
        !Keychain::known(m_secrets, QStringLiteral("groq")))
        Keychain::readLater(m_secrets, QStringLiteral("groq"), this, [this](const Keychain::ReadResult& read) {
            // The answer may come much later. It is ignored if the provider is no longer the local
            // one, if a choice has been stored since, or if there is no key.
            if (m_provider != Provider::local || m_standard.contains(QStringLiteral("provider")) ||
                read.value.value_or(QString()).isEmpty())
                return;
            // Set directly and not through setProvider(), so the guess is not stored as the user's
            // choice and the next start works it out again.
            m_provider = Provider::groq;
            // Run before the signal, so that listeners of providerChanged find the base URL and
            // models that go with the new provider.
            switchProvider();
            Q_EMIT providerChanged();
        });

    m_hotkey = get(p, "hotkey", HotkeyKey::fn);
    // Read without get(), because an empty optional is a valid value here and not a reason for a
    // fallback.
    m_talkCombo = read<KeyCombo>(p, QStringLiteral("talkCombo"));
    m_talkMode = get(p, "talkMode", TalkMode::holdOrTap);
    m_shortcuts = get(p, "shortcuts", ShortcutMap{});
    m_clearedShortcuts = get(p, "clearedShortcuts", QSet<QString>{});

    const QString raw = toRaw(m_provider);
    // This may not be the final answer. awaitKey() compares what arrives later with m_apiKey, so
    // the member is filled first.
    m_apiKey = Keychain::get(m_secrets, raw);
    awaitKey();
    // These values are kept per provider: with "groq" as the raw name the key is "baseURL.groq".
    // Switching away and back therefore finds the earlier address again.
    m_baseURL = read<QString>(p, QStringLiteral("baseURL.") + raw).value_or(defaultBaseURL(m_provider));
    m_transcriptionModel =
        read<QString>(p, QStringLiteral("transcriptionModel.") + raw).value_or(defaultTranscriptionModel(m_provider));

    // Two once-only migrations write to the user's own domain even in a test run: they repair
    // what is stored there.
    if (!m_standard.boolValue(QStringLiteral("migrated.fastCleanup")).value_or(false)) {
        // The flag goes in with the first run, so a user who later picks one of the two models
        // again keeps it.
        m_standard.setBool(QStringLiteral("migrated.fastCleanup"), true);
        const auto old = m_standard.stringValue(QStringLiteral("cleanupModel.groq"));
        // Removing the key lets the read below fall through to the default model; p is the same
        // store, so it sees the removal. A stored model other than these two stays.
        if (old == QLatin1String("openai/gpt-oss-20b") || old == QLatin1String("llama-3.3-70b-versatile"))
            m_standard.remove(QStringLiteral("cleanupModel.groq"));
    }
    m_cleanupModel = read<QString>(p, QStringLiteral("cleanupModel.") + raw).value_or(defaultCleanupModel(m_provider));
    m_smartModel = read<QString>(p, QStringLiteral("smartModel.") + raw).value_or(defaultSmartModel(m_provider));

    m_language = get(p, "language", QString());

    // Works like the migration above: a stored "apple" is removed once, and the read that follows
    // gives CleanupMode::automatic.
    if (!m_standard.boolValue(QStringLiteral("migrated.autoCleanup")).value_or(false)) {
        m_standard.setBool(QStringLiteral("migrated.autoCleanup"), true);
        if (m_standard.stringValue(QStringLiteral("cleanupMode")) == QLatin1String("apple"))
            m_standard.remove(QStringLiteral("cleanupMode"));
    }
    m_cleanupMode = get(p, "cleanupMode", CleanupMode::automatic);
    m_addTrailingSpace = get(p, "addTrailingSpace", true);
    m_defaultTone = get(p, "defaultTone", Tone::casual);
    m_toneRules = get(p, "toneRules", defaultToneRules());

    m_snippets = get(p, "snippets", defaultSnippets());
    // Trigger and expansion must both match, so a "my email" snippet holding the user's own
    // address stays. The list is filtered in memory at each load; the stored one changes with the
    // next setSnippets().
    m_snippets.removeIf([](const Snippet& s) {
        const bool legacyTrigger = s.trigger == QLatin1String("my email") || s.trigger == QLatin1String("sign off");
        return legacyTrigger &&
               (s.expansion == legacyPlaceholderEmail || s.expansion.endsWith(QLatin1String("Your Name")));
    });

    m_dictionary = get(p, "dictionary", QStringList());
    m_inputDeviceUID = get(p, "inputDeviceUID", QString());
    m_commandModeEnabled = get(p, "commandModeEnabled", true);
    m_useScreenContext = get(p, "useScreenContext", true);
    m_offlineFallback = get(p, "offlineFallback", true);
    m_autoLearn = get(p, "autoLearn", true);
    m_livePreview = get(p, "livePreview", true);
    m_showCaptions = get(p, "showCaptions", false);
    m_smartLists = get(p, "smartLists", true);
    m_emailFormatting = get(p, "emailFormatting", true);
    m_mcpShareHistory = get(p, "mcpShareHistory", false);
    m_meetingCleanTranscript = get(p, "meetingCleanTranscript", true);
    m_preferBuiltInMic = get(p, "preferBuiltInMic", true);
    m_liveMeetingNotes = get(p, "liveMeetingNotes", true);
    m_calendarMeetings = get(p, "calendarMeetings", false);
    m_autoStopMeetings = get(p, "autoStopMeetings", true);
    m_showInDock = get(p, "showInDock", true);
    m_rememberVoices = get(p, "rememberVoices", true);

    // Earlier versions kept a mute switch; false meant "let it play".
    const auto muteWhileDictating = p.boolValue(QStringLiteral("muteWhileDictating"));
    // An empty optional does not equal false, so the old switch counts only if it was stored:
    // false gives hear, while true or no value gives ask. A stored playbackMode wins over both.
    m_playbackMode = get(p, "playbackMode", muteWhileDictating == false ? PlaybackMode::hear : PlaybackMode::ask);
    m_autoStopHandsFree = get(p, "autoStopHandsFree", true);
    m_showAdvanced = get(p, "showAdvanced", p.contains(QStringLiteral("provider")));
    // The first reading decides it for good (an earlier version's user has a provider stored):
    // a provider chosen later must not switch the advanced settings on behind the user's back.
    if (!p.contains(QStringLiteral("showAdvanced")))
        m_standard.setBool(QStringLiteral("showAdvanced"), m_showAdvanced);
    // A stored value outside the range is corrected for this run and left alone in the store: 9.0
    // is used as 5.0.
    m_handsFreePause = clamped(get(p, "handsFreePause", 2.5), 1.5, 5.0);
    m_useOnDeviceWhisper = get(p, "useOnDeviceWhisper", true);
    m_knownNames = get(p, "knownNames", QStringList());
    m_weeklyRecap = get(p, "weeklyRecap", true);

    m_spokenLanguages = get(p, "spokenLanguages", defaultSpokenLanguages(m_locale));
    // Needs m_spokenLanguages from the line above. Until the user sets this switch, its value is
    // worked out from the languages at each load.
    m_indicSpeech = get(p, "indicSpeech", Languages::suitsIndicSpeech(m_spokenLanguages));

    m_offerMeetingNotes = get(p, "offerMeetingNotes", true);
    m_blockedApps = get(p, "blockedApps", QStringList());
    m_syncFolder = get(p, "syncFolder", QString());
    m_keepMeetingAudio = get(p, "keepMeetingAudio", false);
    m_askModeEnabled = get(p, "askModeEnabled", true);
    m_indicatorStyle = get(p, "indicatorStyle", IndicatorStyle::halo);
    m_indicatorTheme = get(p, "indicatorTheme", IndicatorTheme::fluid);
    m_customTheme = get(p, "customTheme", UserTheme::starter());
    m_savedThemes = get(p, "savedThemes", QList<UserTheme>());
    m_appAppearance = get(p, "appAppearance", AppAppearance::system);
    // The same correction with other bounds: a stored 2.0 is used as 1.4, and 0.5 as 0.8.
    m_indicatorScale = clamped(get(p, "indicatorScale", 1.0), 0.8, 1.4);
    m_profanity = get(p, "profanity", ProfanityMode::cleanUp);
    m_fixGrammar = get(p, "fixGrammar", true);
    m_autoPromptMode = get(p, "autoPromptMode", true);
    m_shareUsage = get(p, "shareUsage", false);
    m_indicatorPosition = get(p, "indicatorPosition", IndicatorPosition::caret);
    // Earlier versions kept an on/off sound switch.
    const auto playSounds = p.boolValue(QStringLiteral("playSounds"));
    // As with playback, only a stored false turns the sounds off; a missing switch gives the
    // chimes.
    m_soundTheme = get(p, "soundTheme", playSounds == false ? SoundTheme::off : SoundTheme::chimes);
    m_outputLanguage = get(p, "outputLanguage", QString());
    // The system's region decides only while no format is stored, so a later change of region does
    // not override the user's choice.
    m_regionalFormat =
        get(p, "regionalFormat", m_locale.region == QLatin1String("IN") ? RegionalFormat::india : RegionalFormat::none);
    m_customInstructions = get(p, "customInstructions", QString());
}

// In this setter and the one-line setters that follow, the last argument must be the key load()
// reads for the same member. With a different one the change would hold for this run and be lost
// at the next start.
void AppSettings::setHotkey(HotkeyKey value) { assign(m_hotkey, value, &AppSettings::hotkeyChanged, "hotkey"); }
// An empty value removes the stored key instead of writing one.
void AppSettings::setTalkCombo(const std::optional<KeyCombo>& value) { assign(m_talkCombo, value, &AppSettings::talkComboChanged, "talkCombo"); }
void AppSettings::setTalkMode(TalkMode value) { assign(m_talkMode, value, &AppSettings::talkModeChanged, "talkMode"); }
void AppSettings::setShortcuts(const ShortcutMap& value) { assign(m_shortcuts, value, &AppSettings::shortcutsChanged, "shortcuts"); }
void AppSettings::setClearedShortcuts(const QSet<QString>& value) { assign(m_clearedShortcuts, value, &AppSettings::clearedShortcutsChanged, "clearedShortcuts"); }
void AppSettings::setLanguage(const QString& value) { assign(m_language, value, &AppSettings::languageChanged, "language"); }
void AppSettings::setCleanupMode(CleanupMode value) { assign(m_cleanupMode, value, &AppSettings::cleanupModeChanged, "cleanupMode"); }
void AppSettings::setAddTrailingSpace(bool value) { assign(m_addTrailingSpace, value, &AppSettings::addTrailingSpaceChanged, "addTrailingSpace"); }
void AppSettings::setDefaultTone(Tone value) { assign(m_defaultTone, value, &AppSettings::defaultToneChanged, "defaultTone"); }
// The list is replaced and stored as a whole. To change one rule, copy the list, edit the copy and
// pass it in, which gives one write and at most one signal.
void AppSettings::setToneRules(const QList<AppToneRule>& value) { assign(m_toneRules, value, &AppSettings::toneRulesChanged, "toneRules"); }
void AppSettings::setSnippets(const QList<Snippet>& value) { assign(m_snippets, value, &AppSettings::snippetsChanged, "snippets"); }
void AppSettings::setDictionary(const QStringList& value) { assign(m_dictionary, value, &AppSettings::dictionaryChanged, "dictionary"); }
void AppSettings::setInputDeviceUID(const QString& value) { assign(m_inputDeviceUID, value, &AppSettings::inputDeviceUIDChanged, "inputDeviceUID"); }
void AppSettings::setCommandModeEnabled(bool value) { assign(m_commandModeEnabled, value, &AppSettings::commandModeEnabledChanged, "commandModeEnabled"); }
void AppSettings::setUseScreenContext(bool value) { assign(m_useScreenContext, value, &AppSettings::useScreenContextChanged, "useScreenContext"); }
void AppSettings::setOfflineFallback(bool value) { assign(m_offlineFallback, value, &AppSettings::offlineFallbackChanged, "offlineFallback"); }
void AppSettings::setIndicSpeech(bool value) { assign(m_indicSpeech, value, &AppSettings::indicSpeechChanged, "indicSpeech"); }
void AppSettings::setLivePreview(bool value) { assign(m_livePreview, value, &AppSettings::livePreviewChanged, "livePreview"); }
void AppSettings::setSmartLists(bool value) { assign(m_smartLists, value, &AppSettings::smartListsChanged, "smartLists"); }
void AppSettings::setEmailFormatting(bool value) { assign(m_emailFormatting, value, &AppSettings::emailFormattingChanged, "emailFormatting"); }
void AppSettings::setBlockedApps(const QStringList& value) { assign(m_blockedApps, value, &AppSettings::blockedAppsChanged, "blockedApps"); }
void AppSettings::setSyncFolder(const QString& value) { assign(m_syncFolder, value, &AppSettings::syncFolderChanged, "syncFolder"); }
// m_indicSpeech is not touched here. If the user has not stored that switch, the next load() works
// it out from the new list.
void AppSettings::setSpokenLanguages(const QStringList& value) { assign(m_spokenLanguages, value, &AppSettings::spokenLanguagesChanged, "spokenLanguages"); }
void AppSettings::setWeeklyRecap(bool value) { assign(m_weeklyRecap, value, &AppSettings::weeklyRecapChanged, "weeklyRecap"); }
void AppSettings::setKnownNames(const QStringList& value) { assign(m_knownNames, value, &AppSettings::knownNamesChanged, "knownNames"); }
void AppSettings::setUseOnDeviceWhisper(bool value) { assign(m_useOnDeviceWhisper, value, &AppSettings::useOnDeviceWhisperChanged, "useOnDeviceWhisper"); }
void AppSettings::setPreferBuiltInMic(bool value) { assign(m_preferBuiltInMic, value, &AppSettings::preferBuiltInMicChanged, "preferBuiltInMic"); }
void AppSettings::setLiveMeetingNotes(bool value) { assign(m_liveMeetingNotes, value, &AppSettings::liveMeetingNotesChanged, "liveMeetingNotes"); }
void AppSettings::setCalendarMeetings(bool value) { assign(m_calendarMeetings, value, &AppSettings::calendarMeetingsChanged, "calendarMeetings"); }
void AppSettings::setRememberVoices(bool value) { assign(m_rememberVoices, value, &AppSettings::rememberVoicesChanged, "rememberVoices"); }
void AppSettings::setShowInDock(bool value) { assign(m_showInDock, value, &AppSettings::showInDockChanged, "showInDock"); }
void AppSettings::setAutoStopMeetings(bool value) { assign(m_autoStopMeetings, value, &AppSettings::autoStopMeetingsChanged, "autoStopMeetings"); }
void AppSettings::setShowAdvanced(bool value) { assign(m_showAdvanced, value, &AppSettings::showAdvancedChanged, "showAdvanced"); }
void AppSettings::setPlaybackMode(PlaybackMode value) { assign(m_playbackMode, value, &AppSettings::playbackModeChanged, "playbackMode"); }
void AppSettings::setAutoStopHandsFree(bool value) { assign(m_autoStopHandsFree, value, &AppSettings::autoStopHandsFreeChanged, "autoStopHandsFree"); }
void AppSettings::setHandsFreePause(double value) { assign(m_handsFreePause, value, &AppSettings::handsFreePauseChanged, "handsFreePause"); }
void AppSettings::setOfferMeetingNotes(bool value) { assign(m_offerMeetingNotes, value, &AppSettings::offerMeetingNotesChanged, "offerMeetingNotes"); }
void AppSettings::setMeetingCleanTranscript(bool value) { assign(m_meetingCleanTranscript, value, &AppSettings::meetingCleanTranscriptChanged, "meetingCleanTranscript"); }
void AppSettings::setMcpShareHistory(bool value) { assign(m_mcpShareHistory, value, &AppSettings::mcpShareHistoryChanged, "mcpShareHistory"); }
void AppSettings::setOutputLanguage(const QString& value) { assign(m_outputLanguage, value, &AppSettings::outputLanguageChanged, "outputLanguage"); }
void AppSettings::setRegionalFormat(RegionalFormat value) { assign(m_regionalFormat, value, &AppSettings::regionalFormatChanged, "regionalFormat"); }
void AppSettings::setIndicatorStyle(IndicatorStyle value) { assign(m_indicatorStyle, value, &AppSettings::indicatorStyleChanged, "indicatorStyle"); }
void AppSettings::setIndicatorTheme(IndicatorTheme value) { assign(m_indicatorTheme, value, &AppSettings::indicatorThemeChanged, "indicatorTheme"); }
void AppSettings::setCustomTheme(const UserTheme& value) { assign(m_customTheme, value, &AppSettings::customThemeChanged, "customTheme"); }
void AppSettings::setSavedThemes(const QList<UserTheme>& value) { assign(m_savedThemes, value, &AppSettings::savedThemesChanged, "savedThemes"); }
void AppSettings::setIndicatorScale(double value) { assign(m_indicatorScale, value, &AppSettings::indicatorScaleChanged, "indicatorScale"); }
void AppSettings::setProfanity(ProfanityMode value) { assign(m_profanity, value, &AppSettings::profanityChanged, "profanity"); }
void AppSettings::setShareUsage(bool value) {
    assign(m_shareUsage, value, &AppSettings::shareUsageChanged, "shareUsage");
    // Runs on each call with true, even when sharing was on already, and after the value is stored
    // and announced. The hook may be unset, hence the test.
    if (value && onSharingTurnedOn) onSharingTurnedOn();
}
void AppSettings::setAutoPromptMode(bool value) { assign(m_autoPromptMode, value, &AppSettings::autoPromptModeChanged, "autoPromptMode"); }
void AppSettings::setFixGrammar(bool value) { assign(m_fixGrammar, value, &AppSettings::fixGrammarChanged, "fixGrammar"); }
void AppSettings::setIndicatorPosition(IndicatorPosition value) { assign(m_indicatorPosition, value, &AppSettings::indicatorPositionChanged, "indicatorPosition"); }
void AppSettings::setSoundTheme(SoundTheme value) { assign(m_soundTheme, value, &AppSettings::soundThemeChanged, "soundTheme"); }
void AppSettings::setAskModeEnabled(bool value) { assign(m_askModeEnabled, value, &AppSettings::askModeEnabledChanged, "askModeEnabled"); }
void AppSettings::setKeepMeetingAudio(bool value) { assign(m_keepMeetingAudio, value, &AppSettings::keepMeetingAudioChanged, "keepMeetingAudio"); }
void AppSettings::setAutoLearn(bool value) { assign(m_autoLearn, value, &AppSettings::autoLearnChanged, "autoLearn"); }
void AppSettings::setCustomInstructions(const QString& value) { assign(m_customInstructions, value, &AppSettings::customInstructionsChanged, "customInstructions"); }

// m_provider has to change first, because switchProvider() builds its keys from it.
// providerChanged goes out before the key, address and models follow, and those announce
// themselves with their own signals.
void AppSettings::setProvider(Provider value) {
    assign(m_provider, value, &AppSettings::providerChanged, "provider");
    switchProvider();
}

// Loads the key, address and models of the provider now in m_provider. It goes through the setters
// so that listeners hear of each value that differs.
void AppSettings::switchProvider() {
    const QString raw = toRaw(m_provider);
    const Preferences& domain = writeDomain();
    // Keeps the setters from writing back what was just read. Otherwise a default would be stored
    // as if the user had chosen it, and the key would go to the keyring again.
    m_reloading = true;
    setApiKey(Keychain::get(m_secrets, raw));
    // Follows setApiKey(), which does not touch the generation during a reload. This call raises
    // it, so an answer still on its way for the previous provider is dropped.
    awaitKey();
    setBaseURL(read<QString>(domain, QStringLiteral("baseURL.") + raw).value_or(defaultBaseURL(m_provider)));
    setTranscriptionModel(read<QString>(domain, QStringLiteral("transcriptionModel.") + raw)
                              .value_or(defaultTranscriptionModel(m_provider)));
    setCleanupModel(
        read<QString>(domain, QStringLiteral("cleanupModel.") + raw).value_or(defaultCleanupModel(m_provider)));
    setSmartModel(read<QString>(domain, QStringLiteral("smartModel.") + raw).value_or(defaultSmartModel(m_provider)));
    m_reloading = false;
}

// Starts or renews the wait for the current provider's key. Call it after m_provider and m_apiKey
// are set.
void AppSettings::awaitKey() {
    const QString raw = toRaw(m_provider);
    // Makes earlier reads stale. If a read began at generation 4 and the provider then changes,
    // the counter is 5 and the late answer is ignored.
    const quint64 generation = ++m_keyGeneration;
    m_keyPending = false;
    // A keyring that asks is read in the background: the app starts meanwhile, and what needs the
    // key waits for it (pendingKey) or reads it as not yet known.
    if (!Keychain::asked(m_secrets, raw)) return;
    const auto answered = Keychain::known(m_secrets, raw);
    // Set before the read begins, so that pendingKey() and keyAwaitingKeyring() report the wait
    // from the start.
    m_keyPending = !answered;
    const auto apply = [this, generation](const Keychain::ReadResult& read) {
        // The provider changed or a key was typed meanwhile: that one holds.
        if (generation != m_keyGeneration) return;
        m_keyPending = false;
        Q_EMIT keyStateChanged();
        const QString message = Keychain::readMessage(read.result);
        // m_keyReadProblem doubles as the mark that the user has been told: while it is set,
        // further failed reads stay silent.
        if (!message.isEmpty() && !m_keyReadProblem) {
            m_keyReadProblem = message;
            Q_EMIT keyNotRead(message);
        }
        const QString key = read.value.value_or(QString());
        // Read after all (asked again quietly): nothing is wrong any more.
        if (!key.isEmpty()) m_keyReadProblem.reset();
        // A value that matches the one in use causes no change signal. A failed read counts as an
        // empty key here.
        if (key == m_apiKey) return;
        m_apiKey = key;
        Q_EMIT apiKeyChanged();
    };
    // An answer already known is applied at once, within this call; otherwise the same function
    // runs when the read ends.
    if (answered)
        apply(*answered);
    else
        Keychain::readLater(m_secrets, raw, this, apply);
}

// Tries again after a failed read and returns true if a new attempt was made. Without
// evenIfRefused it does no more than a quiet retry; with it, earlier refusals are set aside and
// the keyring is asked anew.
bool AppSettings::readKeyAgain(bool evenIfRefused) {
    // There is nothing to do unless a read has failed, no key is in use and none is on its way.
    if (!m_keyReadProblem || !m_apiKey.isEmpty() || m_keyPending) return false;
    const QString raw = toRaw(m_provider);
    if (!evenIfRefused && Keychain::retryQuietly(m_secrets, raw)) {
        // The recorded problem stays for now, so another failure is not reported twice. A key that
        // arrives clears it in awaitKey().
        awaitKey();
        Q_EMIT keyStateChanged();
        return true;
    }
    if (!evenIfRefused) return false;
    // Cleared so that a new failure is reported again. It also comes before retryReads(): if that
    // runs the callback set in the constructor, the nested readKeyAgain() stops at its first test.
    m_keyReadProblem.reset();
    Keychain::retryReads(m_secrets);
    if (Keychain::readsLater(m_secrets, raw)) {
        awaitKey();
    } else {
        // The key is read directly in this branch, so any older background answer must no longer
        // count.
        ++m_keyGeneration;
        const QString key = Keychain::get(m_secrets, raw);
        if (key != m_apiKey) {
            m_apiKey = key;
            Q_EMIT apiKeyChanged();
        }
    }
    // Sent even if the key is the same, because whether it is pending or in trouble may have
    // changed.
    Q_EMIT keyStateChanged();
    return true;
}

// Covers both directions: a key still being read and one still being written for the current
// provider.
bool AppSettings::keyAwaitingKeyring() const {
    return m_keyPending || Keychain::writing(m_secrets, toRaw(m_provider));
}

// Gives an empty function when no key is pending, so callers must test it before the call.
std::function<QString()> AppSettings::pendingKey() const {
    if (!m_keyPending) return {};
    // The provider's name is copied and the settings object is not captured. A request that holds
    // this function still gets the key of the provider it began with after the user switches.
    return [store = &m_secrets, raw = toRaw(m_provider)] { return Keychain::get(*store, raw); };
}

// Takes the key into use at once and saves it in the background. During switchProvider() it only
// replaces the value, since that one came from the secret store.
void AppSettings::setApiKey(const QString& value) {
    const bool differs = m_apiKey != value;
    m_apiKey = value;
    if (!m_reloading) {
        // The key given here replaces whatever a running read may bring, so that read is made
        // stale, the wait ends and an earlier problem is forgotten.
        ++m_keyGeneration;
        m_keyPending = false;
        m_keyReadProblem.reset();
        // Off the main thread: the keyring may prompt, and the app must keep answering meanwhile.
        Keychain::setLater(m_secrets, value.trimmed(), toRaw(m_provider), this,
                           [this](SecretStore::WriteResult result) {
                               // A failed save is reported, but the key stays in use for this run.
                               if (result != SecretStore::WriteResult::ok)
                                   Q_EMIT keyNotSaved(Keychain::message(result));
                               // Sent on success and failure alike, because keyAwaitingKeyring()
                               // also counts the write that has just ended.
                               Q_EMIT keyStateChanged();
                           });
    }
    if (differs) Q_EMIT apiKeyChanged();
    Q_EMIT keyStateChanged();
}

// Uses a key without saving it to the keyring. Raising the generation keeps a late keyring answer
// from replacing it.
void AppSettings::useApiKeyForSession(const QString& value) {
    ++m_keyGeneration;
    m_keyPending = false;
    const bool differs = m_apiKey != value;
    m_apiKey = value;
    if (differs) Q_EMIT apiKeyChanged();
}

// The prefix must end in a dot and match the one in load() and switchProvider(). The full key is
// what gets marked for this run, so a change to "baseURL.groq" inside forThisRun() leaves other
// providers' addresses storable.
void AppSettings::writeProviderValue(const char* prefix, const QString& value) {
    if (m_reloading) return;
    const QString key = QLatin1String(prefix) + toRaw(m_provider);
    if (persists(key)) stored(writeDomain().setString(key, value));
}

namespace {
// The first half of assign(), without storing or signalling. It returns whether the value changed,
// so the caller can write under a provider's key before it emits.
template <typename T>
bool replace(T& member, const T& value) {
    const bool differs = !(member == value);
    member = value;
    return differs;
}
} // namespace

// Does not use assign(), because the key depends on the provider and a reload must not write. The
// order is the same: member, store, signal.
void AppSettings::setBaseURL(const QString& value) {
    const bool differs = replace(m_baseURL, value);
    writeProviderValue("baseURL.", value);
    if (differs) Q_EMIT baseURLChanged();
}

void AppSettings::setTranscriptionModel(const QString& value) {
    const bool differs = replace(m_transcriptionModel, value);
    writeProviderValue("transcriptionModel.", value);
    if (differs) Q_EMIT transcriptionModelChanged();
}

// Stores under the current provider, so a model picked here does not carry over when the provider
// changes.
void AppSettings::setCleanupModel(const QString& value) {
    const bool differs = replace(m_cleanupModel, value);
    writeProviderValue("cleanupModel.", value);
    if (differs) Q_EMIT cleanupModelChanged();
}

void AppSettings::setSmartModel(const QString& value) {
    const bool differs = replace(m_smartModel, value);
    writeProviderValue("smartModel.", value);
    if (differs) Q_EMIT smartModelChanged();
}

void AppSettings::setShowCaptions(bool value) {
    // Worked out before assign() overwrites the old value; setting true twice calls the hook once.
    const bool turnedOn = !m_showCaptions && value;
    assign(m_showCaptions, value, &AppSettings::showCaptionsChanged, "showCaptions");
    // Comes after the signal and the write, and passes the language in use at this moment.
    if (turnedOn && onCaptionsTurnedOn) onCaptionsTurnedOn(m_language);
}

// Stores and announces the choice but does not touch the palette. followSettings() listens for the
// signal and applies the new appearance from the event loop.
void AppSettings::setAppAppearance(AppAppearance value) {
    assign(m_appAppearance, value, &AppSettings::appAppearanceChanged, "appAppearance");
}

} // namespace talvoren
