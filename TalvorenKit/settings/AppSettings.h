#pragma once

#include "cleanup/ProfanityMode.h"
#include "dictation/KeyCombo.h"
#include "indicator/IndicatorTypes.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "settings/AppAppearance.h"
#include "settings/FocusContext.h"
#include "settings/ModelResolver.h"
#include "settings/Provider.h"
#include "settings/ProviderEndpoint.h"
#include "settings/SharedTypes.h"
#include "settings/UserTheme.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvoren {

// The region and languages of the user's system; they pick a few first-run defaults.
struct LocaleInfo {
    QString region;                // "IN", "US", ...; empty when unknown
    QStringList preferredLanguages; // most preferred first, e.g. "en-US", "hi-IN"

    static LocaleInfo system();
};

using ShortcutMap = QMap<QString, KeyCombo>; // ShortcutAction raw value -> combination

// The one settings object. Every preference is a property that is loaded once, from the user's
// preferences domain and the keychain, and written back on every assignment (an unchanged value
// included); the change signal is emitted only when the value changed.
//
// Main thread only. Tests build their own instance over their own stores; the app uses shared().
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(HotkeyKey hotkey READ hotkey WRITE setHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(std::optional<KeyCombo> talkCombo READ talkCombo WRITE setTalkCombo NOTIFY talkComboChanged)
    Q_PROPERTY(TalkMode talkMode READ talkMode WRITE setTalkMode NOTIFY talkModeChanged)
    Q_PROPERTY(ShortcutMap shortcuts READ shortcuts WRITE setShortcuts NOTIFY shortcutsChanged)
    Q_PROPERTY(QSet<QString> clearedShortcuts READ clearedShortcuts WRITE setClearedShortcuts NOTIFY clearedShortcutsChanged)
    Q_PROPERTY(Provider provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QString transcriptionModel READ transcriptionModel WRITE setTranscriptionModel NOTIFY transcriptionModelChanged)
    Q_PROPERTY(QString cleanupModel READ cleanupModel WRITE setCleanupModel NOTIFY cleanupModelChanged)
    Q_PROPERTY(QString smartModel READ smartModel WRITE setSmartModel NOTIFY smartModelChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(CleanupMode cleanupMode READ cleanupMode WRITE setCleanupMode NOTIFY cleanupModeChanged)
    Q_PROPERTY(bool addTrailingSpace READ addTrailingSpace WRITE setAddTrailingSpace NOTIFY addTrailingSpaceChanged)
    Q_PROPERTY(Tone defaultTone READ defaultTone WRITE setDefaultTone NOTIFY defaultToneChanged)
    Q_PROPERTY(QList<AppToneRule> toneRules READ toneRules WRITE setToneRules NOTIFY toneRulesChanged)
    Q_PROPERTY(QList<Snippet> snippets READ snippets WRITE setSnippets NOTIFY snippetsChanged)
    Q_PROPERTY(QStringList dictionary READ dictionary WRITE setDictionary NOTIFY dictionaryChanged)
    Q_PROPERTY(QString inputDeviceUID READ inputDeviceUID WRITE setInputDeviceUID NOTIFY inputDeviceUIDChanged)
    Q_PROPERTY(bool commandModeEnabled READ commandModeEnabled WRITE setCommandModeEnabled NOTIFY commandModeEnabledChanged)
    Q_PROPERTY(bool useScreenContext READ useScreenContext WRITE setUseScreenContext NOTIFY useScreenContextChanged)
    Q_PROPERTY(bool offlineFallback READ offlineFallback WRITE setOfflineFallback NOTIFY offlineFallbackChanged)
    Q_PROPERTY(bool indicSpeech READ indicSpeech WRITE setIndicSpeech NOTIFY indicSpeechChanged)
    Q_PROPERTY(bool livePreview READ livePreview WRITE setLivePreview NOTIFY livePreviewChanged)
    Q_PROPERTY(bool showCaptions READ showCaptions WRITE setShowCaptions NOTIFY showCaptionsChanged)
    Q_PROPERTY(bool smartLists READ smartLists WRITE setSmartLists NOTIFY smartListsChanged)
    Q_PROPERTY(bool emailFormatting READ emailFormatting WRITE setEmailFormatting NOTIFY emailFormattingChanged)
    Q_PROPERTY(QStringList blockedApps READ blockedApps WRITE setBlockedApps NOTIFY blockedAppsChanged)
    Q_PROPERTY(QString syncFolder READ syncFolder WRITE setSyncFolder NOTIFY syncFolderChanged)
    Q_PROPERTY(QStringList spokenLanguages READ spokenLanguages WRITE setSpokenLanguages NOTIFY spokenLanguagesChanged)
    Q_PROPERTY(bool weeklyRecap READ weeklyRecap WRITE setWeeklyRecap NOTIFY weeklyRecapChanged)
    Q_PROPERTY(QStringList knownNames READ knownNames WRITE setKnownNames NOTIFY knownNamesChanged)
    Q_PROPERTY(bool useOnDeviceWhisper READ useOnDeviceWhisper WRITE setUseOnDeviceWhisper NOTIFY useOnDeviceWhisperChanged)
    Q_PROPERTY(bool preferBuiltInMic READ preferBuiltInMic WRITE setPreferBuiltInMic NOTIFY preferBuiltInMicChanged)
    Q_PROPERTY(bool liveMeetingNotes READ liveMeetingNotes WRITE setLiveMeetingNotes NOTIFY liveMeetingNotesChanged)
    Q_PROPERTY(bool calendarMeetings READ calendarMeetings WRITE setCalendarMeetings NOTIFY calendarMeetingsChanged)
    Q_PROPERTY(bool rememberVoices READ rememberVoices WRITE setRememberVoices NOTIFY rememberVoicesChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(bool autoStopMeetings READ autoStopMeetings WRITE setAutoStopMeetings NOTIFY autoStopMeetingsChanged)
    Q_PROPERTY(bool showAdvanced READ showAdvanced WRITE setShowAdvanced NOTIFY showAdvancedChanged)
    Q_PROPERTY(PlaybackMode playbackMode READ playbackMode WRITE setPlaybackMode NOTIFY playbackModeChanged)
    Q_PROPERTY(bool autoStopHandsFree READ autoStopHandsFree WRITE setAutoStopHandsFree NOTIFY autoStopHandsFreeChanged)
    Q_PROPERTY(double handsFreePause READ handsFreePause WRITE setHandsFreePause NOTIFY handsFreePauseChanged)
    Q_PROPERTY(bool offerMeetingNotes READ offerMeetingNotes WRITE setOfferMeetingNotes NOTIFY offerMeetingNotesChanged)
    Q_PROPERTY(bool meetingCleanTranscript READ meetingCleanTranscript WRITE setMeetingCleanTranscript NOTIFY meetingCleanTranscriptChanged)
    Q_PROPERTY(bool mcpShareHistory READ mcpShareHistory WRITE setMcpShareHistory NOTIFY mcpShareHistoryChanged)
    Q_PROPERTY(QString outputLanguage READ outputLanguage WRITE setOutputLanguage NOTIFY outputLanguageChanged)
    Q_PROPERTY(RegionalFormat regionalFormat READ regionalFormat WRITE setRegionalFormat NOTIFY regionalFormatChanged)
    Q_PROPERTY(IndicatorStyle indicatorStyle READ indicatorStyle WRITE setIndicatorStyle NOTIFY indicatorStyleChanged)
    Q_PROPERTY(IndicatorTheme indicatorTheme READ indicatorTheme WRITE setIndicatorTheme NOTIFY indicatorThemeChanged)
    Q_PROPERTY(UserTheme customTheme READ customTheme WRITE setCustomTheme NOTIFY customThemeChanged)
    Q_PROPERTY(QList<UserTheme> savedThemes READ savedThemes WRITE setSavedThemes NOTIFY savedThemesChanged)
    Q_PROPERTY(AppAppearance appAppearance READ appAppearance WRITE setAppAppearance NOTIFY appAppearanceChanged)
    Q_PROPERTY(double indicatorScale READ indicatorScale WRITE setIndicatorScale NOTIFY indicatorScaleChanged)
    Q_PROPERTY(ProfanityMode profanity READ profanity WRITE setProfanity NOTIFY profanityChanged)
    Q_PROPERTY(bool shareUsage READ shareUsage WRITE setShareUsage NOTIFY shareUsageChanged)
    Q_PROPERTY(bool autoPromptMode READ autoPromptMode WRITE setAutoPromptMode NOTIFY autoPromptModeChanged)
    Q_PROPERTY(bool fixGrammar READ fixGrammar WRITE setFixGrammar NOTIFY fixGrammarChanged)
    Q_PROPERTY(IndicatorPosition indicatorPosition READ indicatorPosition WRITE setIndicatorPosition NOTIFY indicatorPositionChanged)
    Q_PROPERTY(SoundTheme soundTheme READ soundTheme WRITE setSoundTheme NOTIFY soundThemeChanged)
    Q_PROPERTY(bool askModeEnabled READ askModeEnabled WRITE setAskModeEnabled NOTIFY askModeEnabledChanged)
    Q_PROPERTY(bool keepMeetingAudio READ keepMeetingAudio WRITE setKeepMeetingAudio NOTIFY keepMeetingAudioChanged)
    Q_PROPERTY(bool autoLearn READ autoLearn WRITE setAutoLearn NOTIFY autoLearnChanged)
    Q_PROPERTY(QString customInstructions READ customInstructions WRITE setCustomInstructions NOTIFY customInstructionsChanged)

public:
    // The stores are borrowed and must outlive the object. `standard` is read at load and
    // written outside test runs; `scratch` takes the writes of a test run.
    AppSettings(Preferences& standard, Preferences& scratch, SecretStore& secrets, const LocaleInfo& locale,
                QObject* parent = nullptr);

    // The application's instance over the user's own domain, the "com.talvoren.test-run" suite
    // and the desktop's secret service; created on first use, never destroyed.
    static AppSettings& shared();

    // Set by the command line before the first use of shared() for evaluation runs: every write
    // then goes to the scratch suite, so the user's preferences stay as they were.
    static bool testRun;

    // Runs `changes`, whose settings then hold for this process only: they reach no preference,
    // and nor does any later change of those same settings here (a replacement found for a model
    // the run named, the run's values put back). A command's options are the command's, never the
    // user's: a command killed mid-run, or one that ends while the user changes the same setting
    // in the app, leaves the user's file as the user left it.
    void forThisRun(const std::function<void()>& changes);

    // Called when captions are switched on (from off), with the spoken-language hint: the live
    // preview asks for speech access and gets ready. The app's instance prepares it off the main
    // thread; none does nothing.
    std::function<void(const QString& language)> onCaptionsTurnedOn;
    // Called whenever `shareUsage` is set to true (an unchanged true included): the app's instance
    // sends the daily report and the pending milestones.
    std::function<void()> onSharingTurnedOn;

    static const QList<AppToneRule>& defaultToneRules();
    static QList<Snippet> defaultSnippets() { return {}; }
    static QStringList defaultSpokenLanguages(const LocaleInfo& locale);

    HotkeyKey hotkey() const { return m_hotkey; }
    void setHotkey(HotkeyKey value);
    std::optional<KeyCombo> talkCombo() const { return m_talkCombo; }
    void setTalkCombo(const std::optional<KeyCombo>& value);
    TalkMode talkMode() const { return m_talkMode; }
    void setTalkMode(TalkMode value);
    ShortcutMap shortcuts() const { return m_shortcuts; }
    void setShortcuts(const ShortcutMap& value);
    QSet<QString> clearedShortcuts() const { return m_clearedShortcuts; }
    void setClearedShortcuts(const QSet<QString>& value);
    Provider provider() const { return m_provider; }
    void setProvider(Provider value);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& value);
    // A key for this process only: used until the provider changes, never written to the
    // secret store, so the stored key stays exactly as it was.
    void useApiKeyForSession(const QString& value);
    // While a keyring that asks is still being read for the key, apiKey() is empty and this gives
    // the key, waiting for the read: call it off the main thread. Empty once the key is known.
    std::function<QString()> pendingKey() const;
    // Why the keyring gave no key in this run (its prompt dismissed, a refusal); said once.
    std::optional<QString> keyReadProblem() const { return m_keyReadProblem; }
    // The key the keyring did not give in this run is asked for again, in the background: the
    // user chose Try again, the keyring was unlocked, or a take, a test or a meeting needs it.
    // False when there is nothing to ask for (the key is known, or still being read). A take or a
    // meeting (`evenIfRefused` false) puts no prompt back that the user dismissed in this run: the
    // key is then read only if the keyring no longer asks (one prompt per launch).
    bool readKeyAgain(bool evenIfRefused = true);
    // Whether the keyring has yet to answer for the active provider's key: a read of it, or the
    // write of the key typed last, is still on its way (a prompt may be open). keyStateChanged()
    // tells when it answered.
    bool keyAwaitingKeyring() const;
    QString baseURL() const { return m_baseURL; }
    void setBaseURL(const QString& value);
    QString transcriptionModel() const { return m_transcriptionModel; }
    void setTranscriptionModel(const QString& value);
    QString cleanupModel() const { return m_cleanupModel; }
    void setCleanupModel(const QString& value);
    QString smartModel() const { return m_smartModel; }
    void setSmartModel(const QString& value);
    QString language() const { return m_language; }
    void setLanguage(const QString& value);
    CleanupMode cleanupMode() const { return m_cleanupMode; }
    void setCleanupMode(CleanupMode value);
    bool addTrailingSpace() const { return m_addTrailingSpace; }
    void setAddTrailingSpace(bool value);
    Tone defaultTone() const { return m_defaultTone; }
    void setDefaultTone(Tone value);
    QList<AppToneRule> toneRules() const { return m_toneRules; }
    void setToneRules(const QList<AppToneRule>& value);
    QList<Snippet> snippets() const { return m_snippets; }
    void setSnippets(const QList<Snippet>& value);
    QStringList dictionary() const { return m_dictionary; }
    void setDictionary(const QStringList& value);
    QString inputDeviceUID() const { return m_inputDeviceUID; }
    void setInputDeviceUID(const QString& value);
    bool commandModeEnabled() const { return m_commandModeEnabled; }
    void setCommandModeEnabled(bool value);
    bool useScreenContext() const { return m_useScreenContext; }
    void setUseScreenContext(bool value);
    bool offlineFallback() const { return m_offlineFallback; }
    void setOfflineFallback(bool value);
    bool indicSpeech() const { return m_indicSpeech; }
    void setIndicSpeech(bool value);
    bool livePreview() const { return m_livePreview; }
    void setLivePreview(bool value);
    bool showCaptions() const { return m_showCaptions; }
    void setShowCaptions(bool value);
    bool smartLists() const { return m_smartLists; }
    void setSmartLists(bool value);
    bool emailFormatting() const { return m_emailFormatting; }
    void setEmailFormatting(bool value);
    QStringList blockedApps() const { return m_blockedApps; }
    void setBlockedApps(const QStringList& value);
    QString syncFolder() const { return m_syncFolder; }
    void setSyncFolder(const QString& value);
    QStringList spokenLanguages() const { return m_spokenLanguages; }
    void setSpokenLanguages(const QStringList& value);
    bool weeklyRecap() const { return m_weeklyRecap; }
    void setWeeklyRecap(bool value);
    QStringList knownNames() const { return m_knownNames; }
    void setKnownNames(const QStringList& value);
    bool useOnDeviceWhisper() const { return m_useOnDeviceWhisper; }
    void setUseOnDeviceWhisper(bool value);
    bool preferBuiltInMic() const { return m_preferBuiltInMic; }
    void setPreferBuiltInMic(bool value);
    bool liveMeetingNotes() const { return m_liveMeetingNotes; }
    void setLiveMeetingNotes(bool value);
    bool calendarMeetings() const { return m_calendarMeetings; }
    void setCalendarMeetings(bool value);
    bool rememberVoices() const { return m_rememberVoices; }
    void setRememberVoices(bool value);
    bool showInDock() const { return m_showInDock; }
    void setShowInDock(bool value);
    bool autoStopMeetings() const { return m_autoStopMeetings; }
    void setAutoStopMeetings(bool value);
    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool value);
    PlaybackMode playbackMode() const { return m_playbackMode; }
    void setPlaybackMode(PlaybackMode value);
    bool autoStopHandsFree() const { return m_autoStopHandsFree; }
    void setAutoStopHandsFree(bool value);
    double handsFreePause() const { return m_handsFreePause; }
    void setHandsFreePause(double value);
    bool offerMeetingNotes() const { return m_offerMeetingNotes; }
    void setOfferMeetingNotes(bool value);
    bool meetingCleanTranscript() const { return m_meetingCleanTranscript; }
    void setMeetingCleanTranscript(bool value);
    bool mcpShareHistory() const { return m_mcpShareHistory; }
    void setMcpShareHistory(bool value);
    QString outputLanguage() const { return m_outputLanguage; }
    void setOutputLanguage(const QString& value);
    RegionalFormat regionalFormat() const { return m_regionalFormat; }
    void setRegionalFormat(RegionalFormat value);
    IndicatorStyle indicatorStyle() const { return m_indicatorStyle; }
    void setIndicatorStyle(IndicatorStyle value);
    IndicatorTheme indicatorTheme() const { return m_indicatorTheme; }
    void setIndicatorTheme(IndicatorTheme value);
    UserTheme customTheme() const { return m_customTheme; }
    void setCustomTheme(const UserTheme& value);
    QList<UserTheme> savedThemes() const { return m_savedThemes; }
    void setSavedThemes(const QList<UserTheme>& value);
    AppAppearance appAppearance() const { return m_appAppearance; }
    void setAppAppearance(AppAppearance value);
    double indicatorScale() const { return m_indicatorScale; }
    void setIndicatorScale(double value);
    ProfanityMode profanity() const { return m_profanity; }
    void setProfanity(ProfanityMode value);
    bool shareUsage() const { return m_shareUsage; }
    void setShareUsage(bool value);
    bool autoPromptMode() const { return m_autoPromptMode; }
    void setAutoPromptMode(bool value);
    bool fixGrammar() const { return m_fixGrammar; }
    void setFixGrammar(bool value);
    IndicatorPosition indicatorPosition() const { return m_indicatorPosition; }
    void setIndicatorPosition(IndicatorPosition value);
    SoundTheme soundTheme() const { return m_soundTheme; }
    void setSoundTheme(SoundTheme value);
    bool askModeEnabled() const { return m_askModeEnabled; }
    void setAskModeEnabled(bool value);
    bool keepMeetingAudio() const { return m_keepMeetingAudio; }
    void setKeepMeetingAudio(bool value);
    bool autoLearn() const { return m_autoLearn; }
    void setAutoLearn(bool value);
    QString customInstructions() const { return m_customInstructions; }
    void setCustomInstructions(const QString& value);

    // Derived from the stored values at the moment of the call.
    ProviderEndpoint endpoint() const;
    bool canUseCloud() const;
    bool isReady() const;
    Tone tone(const std::optional<QString>& bundleID) const;
    // A rule for the app wins; otherwise AI chat apps, AI sites and coding agents get the prompt
    // tone while `autoPromptMode` is on.
    Tone tone(const FocusContext& context) const;
    // Adds a word to the dictionary; a word differing only in case replaces its entry.
    bool learn(const QString& word);
    QString talkKeyLabel() const;

    // The combination in force for an action: the user's, none when cleared, else the built-in.
    std::optional<KeyCombo> shortcut(ShortcutAction action) const;
    void setShortcut(ShortcutAction action, const std::optional<KeyCombo>& combo);
    // The refusal message when `combo` is already taken, none when it is free.
    std::optional<QString> owner(const KeyCombo& combo, std::optional<ShortcutAction> except, bool exceptTalk) const;
    static std::optional<KeyCombo> builtInShortcut(ShortcutAction action);

    // A model id the provider answered with in place of a missing one; `provider` is the raw value
    // of the provider whose request found it (empty: the active one). Main thread.
    void applyResolvedModel(ModelResolver::Kind kind, const QString& missing, const QString& replacement,
                            const QString& provider);
    static QString label(ShortcutAction action);

Q_SIGNALS:
    // A change the preferences file refused, once until a write lands again: the sentence for
    // the user ("Couldn't save your settings: the disk is full").
    void saveFailed(const QString& message);
    void hotkeyChanged();
    void talkComboChanged();
    void talkModeChanged();
    void shortcutsChanged();
    void clearedShortcutsChanged();
    void providerChanged();
    void apiKeyChanged();
    void baseURLChanged();
    void transcriptionModelChanged();
    void cleanupModelChanged();
    void smartModelChanged();
    void languageChanged();
    void cleanupModeChanged();
    void addTrailingSpaceChanged();
    void defaultToneChanged();
    void toneRulesChanged();
    void snippetsChanged();
    void dictionaryChanged();
    void inputDeviceUIDChanged();
    void commandModeEnabledChanged();
    void useScreenContextChanged();
    void offlineFallbackChanged();
    void indicSpeechChanged();
    void livePreviewChanged();
    void showCaptionsChanged();
    void smartListsChanged();
    void emailFormattingChanged();
    void blockedAppsChanged();
    void syncFolderChanged();
    void spokenLanguagesChanged();
    void weeklyRecapChanged();
    void knownNamesChanged();
    void useOnDeviceWhisperChanged();
    void preferBuiltInMicChanged();
    void liveMeetingNotesChanged();
    void calendarMeetingsChanged();
    void rememberVoicesChanged();
    void showInDockChanged();
    void autoStopMeetingsChanged();
    void showAdvancedChanged();
    void playbackModeChanged();
    void autoStopHandsFreeChanged();
    void handsFreePauseChanged();
    void offerMeetingNotesChanged();
    void meetingCleanTranscriptChanged();
    void mcpShareHistoryChanged();
    void outputLanguageChanged();
    void regionalFormatChanged();
    void indicatorStyleChanged();
    void indicatorThemeChanged();
    void customThemeChanged();
    void savedThemesChanged();
    void appAppearanceChanged();
    void indicatorScaleChanged();
    void profanityChanged();
    void shareUsageChanged();
    void autoPromptModeChanged();
    void fixGrammarChanged();
    void indicatorPositionChanged();
    void soundThemeChanged();
    void askModeEnabledChanged();
    void keepMeetingAudioChanged();
    void autoLearnChanged();
    void customInstructionsChanged();
    // A key could not be saved in the keyring; `message` says why, for the page that asked.
    void keyNotSaved(const QString& message);
    // The keyring gave no key when read; `message` says why. Once per run.
    void keyNotRead(const QString& message);
    // keyAwaitingKeyring() may have changed.
    void keyStateChanged();

private:
    void load();
    void awaitKey();
    void switchProvider();
    void writeProviderValue(const char* prefix, const QString& value);
    Preferences& writeDomain() const;
    // Whether a change of `key` goes to the preferences (false for this process's own ones).
    bool persists(const QString& key);
    void stored(bool ok);
    template <typename T>
    void assign(T& member, const T& value, void (AppSettings::*changed)(), const char* key);

    Preferences& m_standard;
    Preferences& m_scratch;
    SecretStore& m_secrets;
    LocaleInfo m_locale;
    bool m_reloading = false;
    bool m_runOnly = false;
    QSet<QString> m_runOwn;
    bool m_saveFailing = false;
    bool m_keyPending = false;
    quint64 m_keyGeneration = 0;
    std::optional<QString> m_keyReadProblem;

    HotkeyKey m_hotkey{};
    std::optional<KeyCombo> m_talkCombo{};
    TalkMode m_talkMode{};
    ShortcutMap m_shortcuts{};
    QSet<QString> m_clearedShortcuts{};
    Provider m_provider{};
    QString m_apiKey{};
    QString m_baseURL{};
    QString m_transcriptionModel{};
    QString m_cleanupModel{};
    QString m_smartModel{};
    QString m_language{};
    CleanupMode m_cleanupMode{};
    bool m_addTrailingSpace{};
    Tone m_defaultTone{};
    QList<AppToneRule> m_toneRules{};
    QList<Snippet> m_snippets{};
    QStringList m_dictionary{};
    QString m_inputDeviceUID{};
    bool m_commandModeEnabled{};
    bool m_useScreenContext{};
    bool m_offlineFallback{};
    bool m_indicSpeech{};
    bool m_livePreview{};
    bool m_showCaptions{};
    bool m_smartLists{};
    bool m_emailFormatting{};
    QStringList m_blockedApps{};
    QString m_syncFolder{};
    QStringList m_spokenLanguages{};
    bool m_weeklyRecap{};
    QStringList m_knownNames{};
    bool m_useOnDeviceWhisper{};
    bool m_preferBuiltInMic{};
    bool m_liveMeetingNotes{};
    bool m_calendarMeetings{};
    bool m_rememberVoices{};
    bool m_showInDock{};
    bool m_autoStopMeetings{};
    bool m_showAdvanced{};
    PlaybackMode m_playbackMode{};
    bool m_autoStopHandsFree{};
    double m_handsFreePause{};
    bool m_offerMeetingNotes{};
    bool m_meetingCleanTranscript{};
    bool m_mcpShareHistory{};
    QString m_outputLanguage{};
    RegionalFormat m_regionalFormat{};
    IndicatorStyle m_indicatorStyle{};
    IndicatorTheme m_indicatorTheme{};
    UserTheme m_customTheme{};
    QList<UserTheme> m_savedThemes{};
    AppAppearance m_appAppearance{};
    double m_indicatorScale{};
    ProfanityMode m_profanity{};
    bool m_shareUsage{};
    bool m_autoPromptMode{};
    bool m_fixGrammar{};
    IndicatorPosition m_indicatorPosition{};
    SoundTheme m_soundTheme{};
    bool m_askModeEnabled{};
    bool m_keepMeetingAudio{};
    bool m_autoLearn{};
    QString m_customInstructions{};
};

} // namespace talvoren
