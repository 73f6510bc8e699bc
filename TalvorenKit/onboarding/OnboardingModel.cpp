/*
 * Holds the state behind a six-step first-run flow and carries out what the steps ask for:
 * permissions, a talk-key test, languages, a practice dictation, an optional Groq key and the
 * closing setup. Signals from the settings, the history, the permissions model and the key test
 * update members here and go out again as changed() or keyStateChanged() for a view to redraw
 * from. setStep() is the path between steps and owns the side effects of arriving and leaving. The
 * talk-key test sets the global DictationController::paused, so each way out of it runs through
 * leaveKeyTest(). finish() applies the collected choices once and then calls the finish callback.
 */
#include "onboarding/OnboardingModel.h"

#include "dictation/DictationController.h"
#include "platform/LoginItem.h"
#include "platform/SyntheticKeys.h"
#include "platform/SystemPermissions.h"
#include "platform/UrlOpener.h"
#include "platform/UserNotifications.h"
#include "settings-window/KeyTest.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/Languages.h"
#include "settings/Provider.h"
#include "settings/TalkKeys.h"
#include "speech/OnDeviceWhisper.h"
#include "web/Insights.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

namespace talvoren {

// The model dereferences settings, history and system without a check, so these three must be set.
// It tests keys, loginItem and the callables it uses first, so a test may leave those empty. The
// two timings and the clock keep their header defaults here.
OnboardingServices OnboardingServices::app() {
    OnboardingServices s;
    s.settings = &AppSettings::shared();
    s.history = &HistoryStore::shared();
    s.system = &SystemPermissions::system();
    s.keys = &SyntheticKeyboards::system();
    s.loginItem = &LoginItem::system();
    s.whisperDownloaded = [] { return OnDeviceWhisper::isDownloaded(); };
    s.downloadWhisper = [](const std::function<void(double)>& progress) {
        OnDeviceWhisper::download(progress);
    };
    s.notify = [](const QString& title, const QString& body) {
        UserNotifications::system().post(QStringLiteral("onboarding.whisper"), title, body, {});
    };
    s.milestone = [](const QString& name) { Insights::milestone(name); };
    s.openUrl = [](const QString& url) { UrlOpeners::system().openUrl(QUrl(url)); };
    return s;
}

const QStringList& OnboardingModel::steps() {
    static const QStringList titles{QStringLiteral("Welcome"),         QStringLiteral("Permissions"),
                                    QStringLiteral("Talk key"),        QStringLiteral("Your languages"),
                                    QStringLiteral("First dictation"), QStringLiteral("Finish")};
    return titles;
}

const QStringList& OnboardingModel::commonLanguages() {
    static const QStringList codes{"en", "hi", "bn", "mr", "ta", "te", "gu",
                                   "kn", "ml", "pa", "ur", "es", "fr", "de"};
    return codes;
}

OnboardingModel::OnboardingModel(OnboardingServices services, int initialStep, std::function<void()> onFinish,
                                 QObject* parent)
    : QObject(parent), m_s(std::move(services)), m_onFinish(std::move(onFinish)),
      m_permissions(*m_s.system, m_s.pollIntervalMs), m_keyTest(std::make_unique<KeyTest>()),
      m_step(initialStep) {
    // The download starts out chosen only when the model can be asked about and is not there yet;
    // with no callable to ask, it stays off.
    m_downloadWhisper = m_s.whisperDownloaded ? !m_s.whisperDownloaded() : false;
    m_inputSimulation = m_s.keys && m_s.keys->isAvailable();
    // One loop can connect these because the signals share a signature; one with other parameters
    // has to be connected on its own.
    for (auto signal : {&PermissionsModel::microphoneChanged, &PermissionsModel::accessibilityChanged,
                        &PermissionsModel::speechChanged, &PermissionsModel::fnActionChanged})
        connect(&m_permissions, signal, this, &OnboardingModel::permissionsUpdated);
    AppSettings* settings = m_s.settings;
    for (auto signal :
         {&AppSettings::hotkeyChanged, &AppSettings::providerChanged, &AppSettings::apiKeyChanged,
          &AppSettings::spokenLanguagesChanged, &AppSettings::outputLanguageChanged,
          &AppSettings::shareUsageChanged, &AppSettings::languageChanged})
        connect(settings, signal, this, &OnboardingModel::changed);
    // The new item is checked against the box before changed() goes out, so a view that redraws on
    // it already sees the right succeeded() and strayItem().
    connect(m_s.history, &HistoryStore::itemsChanged, this, [this] {
        noteWordsInBox();
        Q_EMIT changed();
    });
    // Ends the lock that saveAndTestKey() took with m_testingKey; until this arrives, canSaveKey()
    // refuses another test.
    connect(m_keyTest.get(), &KeyTest::finished, this, [this](const KeyStatus& status) {
        m_testingKey = false;
        m_keyStatus = status.kind == KeyStatus::Kind::ok ? keyWorksText() : status.message;
        Q_EMIT changed();
    });
    // The baseline permissionsUpdated() compares with, so that a later signal counts as news only
    // when the overall answer flips.
    m_lastDone = permissionsDone();
    // A window opened straight on the first-dictation step never passes through setStep(), so the
    // snapshot of old dictations is taken here.
    if (m_step == 4) enterStep();
}

OnboardingModel::~OnboardingModel() {
    // The window may go without a hide (process end, a test): the talk key must work again.
    leaveKeyTest();
}

void OnboardingModel::setStep(int step) {
    // next() on the last step asks for 6 and is clamped to 5, back() on the first asks for -1 and
    // is clamped to 0; both then equal m_step and return without a signal.
    step = std::clamp(step, 0, stepCount - 1);
    if (step == m_step) return;
    const bool forward = step > m_step;
    m_step = step;
    // Makes a pending automatic advance stale. This and the reset of m_movesOn come before the
    // call to advanceFromPermissions() below, which takes a new number and sets the flag again.
    ++m_advance;
    m_movesOn = false;
    // Arriving with everything already granted, the step says it moves on, so it does; going back
    // to it is the user's choice to stay.
    if (forward && m_step == 1 && m_permissions.hasRead() && permissionsDone()) advanceFromPermissions();
    // Any step but the talk key releases the dictation pause, whichever direction the user came
    // from.
    if (m_step == 2) {
        startKeyTest();
    } else {
        leaveKeyTest();
    }
    enterStep();
    // Signals go last, when the key test and the snapshot already belong to the new step.
    Q_EMIT stepChanged(m_step);
    Q_EMIT changed();
}

void OnboardingModel::enterStep() {
    if (m_step != 4) return;
    // Every item there now is old; the ids survive the history's 500-item cap, a count does not.
    m_itemsAtPractice.clear();
    // Both sets start afresh on every arrival, so a success from an earlier visit to the step does
    // not count for this one.
    m_inBox.clear();
    for (const HistoryItem& item : m_s.history->items())
        m_itemsAtPractice.insert(item.id);
}

// --- Permissions ---

bool OnboardingModel::permissionsDone() const {
    if (!m_permissions.accessibility()) return false;
    if (m_permissions.microphone() != AuthorizationStatus::authorized) return false;
    // Tested apart from accessibility, because the permission can be granted while synthetic
    // typing is still unavailable.
    if (!m_inputSimulation) return false;
    // Speech recognition matters only to a provider that does not transcribe in the cloud.
    // Switching provider can therefore change the answer without any permission changing.
    return m_permissions.speech() || transcribesInCloud(m_s.settings->provider());
}

bool OnboardingModel::showsSpeechCard() const {
    if (transcribesInCloud(m_s.settings->provider())) return false;
    return !m_permissions.speech();
}

void OnboardingModel::permissionsUpdated() {
    // Availability of synthetic keys has no signal connected here, so it is read again whenever a
    // permission changes.
    if (m_s.keys) m_inputSimulation = m_s.keys->isAvailable();
    const bool done = permissionsDone();
    // The first answer is how things stood when the window opened: opened on this step with
    // everything granted, it moves on as it says.
    if (!m_permissions.hasRead() || done != m_lastDone) {
        m_lastDone = done;
        if (done && m_step == 1) advanceFromPermissions();
    }
    Q_EMIT changed();
}

void OnboardingModel::advanceFromPermissions() {
    // The timer remembers its number. If it took 5 and a step change has since raised m_advance to
    // 6, the callback sees the mismatch and does nothing, so the user is not pulled off the step
    // they chose.
    const quint64 advance = ++m_advance;
    m_movesOn = true;
    QTimer::singleShot(m_s.advanceDelayMs, this, [this, advance] {
        if (advance != m_advance) return;
        m_movesOn = false;
        // Checked again when the delay is over, since a permission may have been withdrawn
        // meanwhile. In that case changed() lets the view drop its notice of moving on.
        if (m_step == 1 && permissionsDone())
            setStep(2);
        else
            Q_EMIT changed();
    });
}

void OnboardingModel::allowMicrophone() {
    if (m_permissions.microphone() == AuthorizationStatus::notDetermined) {
        // The answer may come after the model is gone, hence the guarded pointer rather than a
        // bare this.
        QPointer<OnboardingModel> self(this);
        Permissions::requestMicrophone(*m_s.system, [self](bool) {
            if (self) self->m_permissions.refresh();
        });
        return;
    }
    // Once the user has answered, whether by granting or refusing, the settings page is opened
    // instead of asking again.
    Permissions::openMicrophoneSettings(*m_s.system);
    m_permissions.refresh();
}

void OnboardingModel::allowAccessibility() {
    m_askedAccessibility = true;
    Permissions::requestAccessibility(*m_s.system);
    m_permissions.refresh();
    Q_EMIT changed();
}

void OnboardingModel::allowSpeech() {
    if (!m_s.system->isSpeechRecognizerAuthorized()) Permissions::openSpeechSettings(*m_s.system);
    m_permissions.refresh();
}

void OnboardingModel::allowInputSimulation() {
    // Typing needs the display's XTest extension; the accessibility switch also enables it on
    // desktops that gate synthetic input behind it.
    Permissions::requestAccessibility(*m_s.system);
    m_permissions.refresh();
    // Called directly because input simulation can change while no permission does, and then no
    // signal would bring the new value in.
    permissionsUpdated();
}

void OnboardingModel::appeared() {
    m_permissions.startPolling();
    // The test resumes only if it was running when the window went away and the talk-key step
    // still shows.
    if (m_pausedKeyTest && m_step == 2) startKeyTest();
    m_pausedKeyTest = false;
}

void OnboardingModel::disappeared() {
    m_permissions.stopPolling();
    // Must be read before leaveKeyTest(), which clears m_keyTestRunning; the other way round, the
    // test would never resume.
    m_pausedKeyTest = m_keyTestRunning;
    leaveKeyTest();
}

// --- Talk key ---

void OnboardingModel::startKeyTest() {
    // Dictation is paused so that holding the talk key here tests the key instead of recording.
    // The flag is global, so leaveKeyTest() has to follow on every way out.
    DictationController::paused = true;
    stopKeyMonitor();
    m_keyTestRunning = true;
    Q_EMIT keyStateChanged();
}

void OnboardingModel::stopKeyMonitor() {
    m_keyTestRunning = false;
}

void OnboardingModel::leaveKeyTest() {
    stopKeyMonitor();
    DictationController::paused = false;
    // Once the monitor is off, keyEvent() ignores the release of a key still held, so the pressed
    // state is cleared here or it would stay on.
    if (m_keyDown) {
        m_keyDown = false;
        Q_EMIT keyStateChanged();
    }
}

bool OnboardingModel::keyEvent(qint64 keyCode, bool down) {
    if (!m_keyTestRunning) return false;
    // Compares with TalkKeys::working(), the same key that hotkeyLabel() names, so the key on
    // screen and the key being tested agree.
    if (!keyCodes(TalkKeys::working(m_s.settings->hotkey())).contains(keyCode)) return false;
    m_keyDown = down;
    // Stays set after the release: one press is proof enough, until chooseHotkey() picks another
    // key and the proof no longer applies.
    if (down) m_keyWorks = true;
    Q_EMIT keyStateChanged();
    return true;
}

void OnboardingModel::chooseHotkey(HotkeyKey key) {
    m_s.settings->setHotkey(key);
    m_keyWorks = false;
    Q_EMIT keyStateChanged();
    Q_EMIT changed();
}

QString OnboardingModel::keyLabel(HotkeyKey key) {
    return talvoren::label(key);
}

QString OnboardingModel::hotkeyLabel() const {
    return keyLabel(TalkKeys::working(m_s.settings->hotkey()));
}

// --- Languages ---

void OnboardingModel::toggleSpoken(const QString& code) {
    AppSettings& s = *m_s.settings;
    QStringList list = s.spokenLanguages();
    if (list.contains(code))
        list.removeAt(list.indexOf(code));
    else
        list << code;
    s.setSpokenLanguages(list);
    // A fixed language survives only as the single spoken one. With "en" fixed and spoken, adding
    // "hi" gives two languages, so the fixed one is cleared.
    if (!s.language().isEmpty() && !(list.size() == 1 && list.first() == s.language()))
        s.setLanguage(QString());
    // Hindi and Hinglish output are offered only while Hindi is spoken, so removing "hi" sets such
    // a choice back to the empty default.
    const QString output = s.outputLanguage();
    if ((output == QLatin1String("Hindi") || output.startsWith(QLatin1String("Hinglish"))) &&
        !list.contains(QStringLiteral("hi")))
        s.setOutputLanguage(QString());
}

QList<std::pair<QString, QString>> OnboardingModel::writeChoices(const QStringList& spoken,
                                                                 const QString& current) {
    QList<std::pair<QString, QString>> choices{{QString(), QStringLiteral("The language I speak")}};
    // With English as the only spoken language this choice would repeat the first one. For {"en"}
    // the list has one entry, for {"en", "hi"} it has four.
    if (spoken != QStringList{QStringLiteral("en")})
        choices.append({QStringLiteral("English"), QStringLiteral("English, always")});
    if (spoken.contains(QStringLiteral("hi"))) {
        choices.append({QStringLiteral("Hindi"), QStringLiteral("Hindi (हिन्दी)")});
        choices.append({QStringLiteral("Hinglish (Hindi in Latin letters)"),
                        QStringLiteral("Hinglish (Roman letters)")});
    }
    bool known = false;
    for (const auto& [tag, label] : choices)
        known = known || tag == current;
    // A stored value outside the list is added under its own name, so the current setting has an
    // entry to be selected.
    if (!known) choices.append({current, current});
    return choices;
}

QString OnboardingModel::exampleResult(const QString& outputLanguage) {
    if (outputLanguage == QLatin1String("English"))
        return QStringLiteral("“There's a meeting tomorrow, keep the deck ready.”");
    if (outputLanguage == QLatin1String("Hindi")) return QStringLiteral("“कल मीटिंग है, डेक तैयार रखना।”");
    return QStringLiteral("“Kal meeting hai, deck ready rakhna.”");
}

QString OnboardingModel::displayName(const QString& code) {
    const auto language = Languages::spokenByCode(code);
    // An empty or unknown code comes back unchanged instead of failing.
    return language && !code.isEmpty() ? language->name : code;
}

QStringList OnboardingModel::chipLanguages() const {
    QStringList chips = commonLanguages();
    // Spoken languages picked from the menu are appended after the common ones, so they too can be
    // switched off from a chip.
    for (const QString& code : m_s.settings->spokenLanguages())
        if (!chips.contains(code)) chips << code;
    return chips;
}

QStringList OnboardingModel::menuLanguages() {
    QStringList codes;
    for (const SpokenLanguage& language : Languages::spoken())
        if (!language.code.isEmpty() && !commonLanguages().contains(language.code)) codes << language.code;
    return codes;
}

// --- First dictation ---

namespace {

// The words of a dictation reached the box: its text is in the box as typed.
bool boxHolds(const QString& box, const HistoryItem& item) {
    const QString text = item.text.trimmed();
    // Empty text is ruled out first, since every string contains the empty one and a blank
    // dictation would pass as a success.
    return !text.isEmpty() && box.contains(text);
}

} // namespace

bool OnboardingModel::succeeded() const {
    return newestItem().has_value();
}

void OnboardingModel::noteWordsInBox() {
    if (m_step != 4) return;
    // Newest first; only those made while the step shows.
    for (const HistoryItem& item : m_s.history->items()) {
        // Items run newest first, so the first one from the snapshot means the rest are older
        // still.
        if (m_itemsAtPractice.contains(item.id)) break;
        // Ids are only added. Editing or clearing the box later does not take a success back.
        if (boxHolds(m_practice, item)) m_inBox.insert(item.id);
    }
}

std::optional<HistoryItem> OnboardingModel::newestItem() const {
    for (const HistoryItem& item : m_s.history->items()) {
        if (m_itemsAtPractice.contains(item.id)) break;
        if (m_inBox.contains(item.id)) return item;
    }
    return std::nullopt;
}

std::optional<HistoryItem> OnboardingModel::strayItem() const {
    const std::optional<HistoryItem> newest = m_s.history->last();
    if (!newest || m_itemsAtPractice.contains(newest->id) || m_inBox.contains(newest->id)) return std::nullopt;
    // Typed into a window of ours: the box, whose words arrive a moment after the history has them.
    // One refused there is renamed Scratchpad once that is known.
    const bool ours = newest->bundleID == QLatin1String("com.talvoren.app") &&
                      newest->appName != QLatin1String("Scratchpad");
    if (ours) return std::nullopt;
    return newest;
}

QString OnboardingModel::strayLine(const QString& where, const QString& keyLabel) {
    const QString place = where.isEmpty() ? QStringLiteral("another app") : where;
    return QStringLiteral("Your words went to %1, not into the box. Click in the box, then hold %2 again.")
        .arg(place, keyLabel);
}

void OnboardingModel::setPractice(const QString& text) {
    const std::optional<HistoryItem> typed = newestItem();
    const bool stray = strayItem().has_value();
    m_practice = text;
    noteWordsInBox();
    // The words of a dictation arrive in the box after the history has it, or the other way round.
    const std::optional<HistoryItem> now = newestItem();
    // Runs on every edit of the box, so changed() is sent only when the newest success or the
    // stray notice differs from before. A null id stands for no success, which makes the first one
    // compare as a change.
    if ((typed ? typed->id : QUuid()) != (now ? now->id : QUuid()) || stray != strayItem().has_value())
        Q_EMIT changed();
}

QString OnboardingModel::latencyLine(std::optional<qint64> latencyMs) {
    if (!latencyMs) return QStringLiteral("That's all there is to it.");
    // Two decimals: 850 ms reads "0.85 s", 1234 ms reads "1.23 s".
    return QStringLiteral("Typed %1 s after you let go.").arg(double(*latencyMs) / 1000.0, 0, 'f', 2);
}

// --- Finish ---

void OnboardingModel::setOpenAtLogin(bool on) {
    m_openAtLogin = on;
    Q_EMIT changed();
}

void OnboardingModel::setDownloadWhisper(bool on) {
    m_downloadWhisper = on;
    Q_EMIT changed();
}

void OnboardingModel::setShowUpgrade(bool on) {
    if (on == m_showUpgrade) return;
    m_showUpgrade = on;
    Q_EMIT changed();
}

bool OnboardingModel::groqReady() const {
    return m_s.settings->provider() == Provider::groq && m_s.settings->canUseCloud();
}

bool OnboardingModel::offersWhisperDownload() const {
    const bool downloaded = m_s.whisperDownloaded && m_s.whisperDownloaded();
    // Groq counts as ready only with a usable cloud setup; being the selected provider is not
    // enough to withdraw the offer.
    return !downloaded && !groqReady();
}

void OnboardingModel::finish() {
    if (m_finished) return;
    AppSettings& s = *m_s.settings;
    // Groq chosen but not usable would leave dictation without a working engine after setup, so
    // the local one takes over.
    if (s.provider() == Provider::groq && !s.canUseCloud()) s.setProvider(Provider::local);
    if (m_openAtLogin && m_s.loginItem && !m_s.loginItem->isEnabled()) m_s.loginItem->setEnabled(true);
    // The model's presence is asked again, because it may have arrived since the choice was preset
    // in the constructor.
    if (m_downloadWhisper && m_s.whisperDownloaded && !m_s.whisperDownloaded() && m_s.downloadWhisper) {
        s.setUseOnDeviceWhisper(true);
        // The download outlives the window, so its outcome is reported by notification; the
        // download itself checks every file before placing it.
        auto download = m_s.downloadWhisper;
        auto downloaded = m_s.whisperDownloaded;
        auto notify = m_s.notify;
        auto* watcher = new QFutureWatcher<QString>(QCoreApplication::instance());
        connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher, downloaded, notify] {
            const QString error = watcher->result();
            watcher->deleteLater();
            if (!notify) return;
            // Success needs both no error and the files found in place; a download that ends
            // quietly without them is reported as incomplete.
            if (error.isEmpty() && downloaded())
                notify(QStringLiteral("On-device Whisper is ready"),
                       QStringLiteral("Dictation now uses the downloaded model."));
            else
                notify(QStringLiteral("Whisper couldn't be downloaded"),
                       (error.isEmpty() ? QStringLiteral("The model files are incomplete.") : error) +
                           QStringLiteral(" Try again in Settings → General."));
        });
        // Set after the finished handler is connected, so even a download that ends at once is
        // reported. Exceptions become text inside the worker, where an empty string means success;
        // that is why an empty exception message is replaced.
        watcher->setFuture(QtConcurrent::run([download]() -> QString {
            try {
                download([](double) {});
                return {};
            } catch (const std::exception& e) {
                const QString message = QString::fromUtf8(e.what());
                return message.isEmpty() ? QStringLiteral("The download failed.") : message;
            } catch (...) {
                return QStringLiteral("The download failed.");
            }
        }));
    }
    if (m_s.milestone) m_s.milestone(QStringLiteral("setup_finished"));
    // Set before the callback, so a finish() called again from there returns at once and the
    // choices are not applied twice.
    m_finished = true;
    leaveKeyTest();
    if (m_onFinish) m_onFinish();
}

// --- Accuracy upgrade ---

QString OnboardingModel::keyWorksText() {
    return QStringLiteral("✓ Key works. Talvoren will use Groq from now on.");
}

void OnboardingModel::setKeyDraft(const QString& text) {
    if (text == m_keyDraft) return;
    m_keyDraft = text;
    Q_EMIT changed();
}

bool OnboardingModel::canSaveKey() const {
    return !m_testingKey && !m_keyDraft.trimmed().isEmpty();
}

void OnboardingModel::saveAndTestKey() {
    if (!canSaveKey()) return;
    AppSettings& s = *m_s.settings;
    if (s.provider() != Provider::groq) s.setProvider(Provider::groq);
    s.setApiKey(m_keyDraft.trimmed());
    m_testingKey = true;
    Q_EMIT changed();
    // The endpoint is read after the provider and key are stored, so the test runs against what
    // was just saved.
    m_keyTest->start(s.endpoint());
}

void OnboardingModel::useBuiltInEngine() {
    m_s.settings->setProvider(Provider::local);
    // Called before the status is reset, so the result of a test still under way is not meant to
    // write over the cleared state.
    m_keyTest->forget();
    m_testingKey = false;
    m_keyStatus.reset();
    m_keyDraft.clear();
    Q_EMIT changed();
}

} // namespace talvoren
