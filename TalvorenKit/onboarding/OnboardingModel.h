#pragma once

#include "settings/Permissions.h"
#include "settings/SharedTypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class AppSettings;
class HistoryStore;
class KeyTest;
class LoginItem;
class SyntheticKeys;
class SystemPermissions;
struct HistoryItem;
struct KeyStatus;

// What the first-run window works with. `app()` gives the application's own; tests build their own.
struct OnboardingServices {
    AppSettings* settings = nullptr;
    HistoryStore* history = nullptr;
    SystemPermissions* system = nullptr;
    // Input simulation (typing the text into the focused app); none counts as unavailable.
    SyntheticKeys* keys = nullptr;
    LoginItem* loginItem = nullptr;
    std::function<bool()> whisperDownloaded;
    // Blocking; throws on failure. Runs off the main thread.
    std::function<void(const std::function<void(double)>& progress)> downloadWhisper;
    // Shows the outcome of work that outlives the window (a desktop notification in the app).
    std::function<void(const QString& title, const QString& body)> notify;
    std::function<void(const QString& name)> milestone;
    std::function<void(const QString& url)> openUrl;
    int pollIntervalMs = 1000;
    int advanceDelayMs = 1100;
    // The clock the waves and the welcome demo move by; the system's when unset.
    std::function<QDateTime()> now;

    static OnboardingServices app();
};

// The state and the operations of the first-run window, shared by all its steps. The view draws
// from it and calls it; it holds no widgets. Main thread.
class OnboardingModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int stepCount = 6;
    static const QStringList& steps();
    // The fourteen languages offered as chips.
    static const QStringList& commonLanguages();

    OnboardingModel(OnboardingServices services, int initialStep, std::function<void()> onFinish,
                    QObject* parent = nullptr);
    ~OnboardingModel() override;

    AppSettings& settings() const { return *m_s.settings; }
    HistoryStore& history() const { return *m_s.history; }
    PermissionsModel& permissions() { return m_permissions; }
    const OnboardingServices& services() const { return m_s; }

    int step() const { return m_step; }
    void setStep(int step);
    void next() { setStep(m_step + 1); }
    void back() { setStep(m_step - 1); }

    // Microphone, accessibility, input simulation, and speech unless the cloud transcribes.
    bool permissionsDone() const;
    // The permissions step is about to move on by itself (everything granted as it was reached).
    bool movesOn() const { return m_movesOn; }
    bool inputSimulation() const { return m_inputSimulation; }
    bool showsSpeechCard() const;
    int permissionCardCount() const { return showsSpeechCard() ? 4 : 3; }
    bool askedAccessibility() const { return m_askedAccessibility; }
    void allowMicrophone();
    void allowAccessibility();
    void allowSpeech();
    void allowInputSimulation();

    // The window appears or goes away (hidden, closed): polling follows, and leaving undoes the
    // talk-key pause whichever way the window went.
    void appeared();
    void disappeared();

    // Talk-key test.
    bool keyDown() const { return m_keyDown; }
    bool keyWorks() const { return m_keyWorks; }
    bool keyTestRunning() const { return m_keyTestRunning; }
    void startKeyTest();
    void stopKeyMonitor();
    // A key of the onboarding window went down or up (mac key code). False when not the talk key.
    bool keyEvent(qint64 keyCode, bool down);
    void chooseHotkey(HotkeyKey key);
    static QString keyLabel(HotkeyKey key);
    QString hotkeyLabel() const;

    // Languages.
    void toggleSpoken(const QString& code);
    static QList<std::pair<QString, QString>> writeChoices(const QStringList& spoken, const QString& current);
    static QString exampleResult(const QString& outputLanguage);
    static QString displayName(const QString& code);
    QStringList chipLanguages() const;
    static QStringList menuLanguages();

    // First dictation: success is a dictation made while the step shows whose words the box got.
    // Once they were seen there it stays a success while the step shows, whatever the user then
    // does with the box's text.
    bool succeeded() const;
    // The newest such dictation.
    std::optional<HistoryItem> newestItem() const;
    // The newest dictation made while the step shows, when its words went somewhere else than the
    // box (its appName says where: another app, or Scratchpad): the step says so. One into our own
    // window whose words the box has not shown yet is on its way, and goes unsaid.
    std::optional<HistoryItem> strayItem() const;
    static QString strayLine(const QString& where, const QString& keyLabel);
    QString practice() const { return m_practice; }
    void setPractice(const QString& text);
    bool celebrate() const { return m_celebrate; }
    void flipCelebrate() {
        m_celebrate = !m_celebrate;
        Q_EMIT celebrateChanged();
    }
    static QString latencyLine(std::optional<qint64> latencyMs);

    // Finish.
    bool openAtLogin() const { return m_openAtLogin; }
    void setOpenAtLogin(bool on);
    bool downloadWhisper() const { return m_downloadWhisper; }
    void setDownloadWhisper(bool on);
    bool showUpgrade() const { return m_showUpgrade; }
    void setShowUpgrade(bool on);
    bool offersWhisperDownload() const;
    bool groqReady() const;
    void finish();

    // Accuracy upgrade: the field edits a draft; only saving it stores the key and picks Groq.
    QString keyDraft() const { return m_keyDraft; }
    void setKeyDraft(const QString& text);
    bool canSaveKey() const;
    // Stores the whole draft as the Groq key, switches to Groq and checks the key.
    void saveAndTestKey();
    void useBuiltInEngine();
    std::optional<QString> keyStatus() const { return m_keyStatus; }
    bool testingKey() const { return m_testingKey; }
    static QString keyWorksText();

Q_SIGNALS:
    void stepChanged(int step);
    // Any state a step draws from changed.
    void changed();
    void keyStateChanged();
    // The check mark of the first dictation plays its bounce.
    void celebrateChanged();

private:
    void permissionsUpdated();
    // To the talk-key step after the delay, if this step still shows with everything granted.
    void advanceFromPermissions();
    void enterStep();
    // Notes each dictation made while the first-dictation step shows whose words the box holds now.
    void noteWordsInBox();
    void leaveKeyTest();

    OnboardingServices m_s;
    std::function<void()> m_onFinish;
    PermissionsModel m_permissions;
    std::unique_ptr<KeyTest> m_keyTest;
    int m_step = 0;
    bool m_inputSimulation = false;
    bool m_lastDone = false;
    bool m_movesOn = false;
    // Each scheduled advance's number; a step change makes the pending one stale.
    quint64 m_advance = 0;
    bool m_askedAccessibility = false;
    bool m_keyDown = false;
    bool m_keyWorks = false;
    bool m_keyTestRunning = false;
    bool m_pausedKeyTest = false; // running when the window went away
    QString m_practice;
    QSet<QUuid> m_itemsAtPractice;
    // The dictations made while the step shows whose words the box has held.
    QSet<QUuid> m_inBox;
    bool m_celebrate = false;
    bool m_openAtLogin = true;
    bool m_downloadWhisper = false;
    bool m_showUpgrade = false;
    QString m_keyDraft;
    std::optional<QString> m_keyStatus;
    bool m_testingKey = false;
    bool m_finished = false;
};

} // namespace talvoren
