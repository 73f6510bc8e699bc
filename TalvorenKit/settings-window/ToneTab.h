#pragma once

#include "cleanup/ProfanityMode.h"
#include "platform/Workspace.h"
#include "settings/SharedTypes.h"

#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace talvoren {

class AppSettings;

// The Writing style page: the default tone with an example, per-app tone rules, the clean-up
// switches, the output language and regional format, and custom instructions.
class ToneTab : public QWidget {
public:
    // The applications with a window on the desktop now, in the order the desktop lists them.
    using RunningApps = std::function<QList<RunningApplication>()>;

    ToneTab(AppSettings& settings, RunningApps running, QWidget* parent = nullptr);

    static QString toneLabel(Tone tone);
    static QString example(Tone tone);
    static QString profanityLabel(ProfanityMode mode);
    static QString profanitySubtitle(ProfanityMode mode);
    static QString regionalLabel(RegionalFormat format);
    // The apps the "Add app…" menu offers: with a bundle identifier, not this program, without a
    // rule yet, sorted by name in plain character-code order (stable).
    static QList<RunningApplication> availableApps(const QList<RunningApplication>& running,
                                                   const QList<AppToneRule>& rules,
                                                   const QString& ownBundleID);
    // The rule an added app starts with.
    static AppToneRule ruleFor(const RunningApplication& app, Tone defaultTone);
    // The "Write in" choices: (label, value), with the current value last when it is not listed.
    static QList<std::pair<QString, QString>> writtenChoices(const QString& current);

    QList<RunningApplication> availableApps() const;
    void addRule(const RunningApplication& app);
    void removeRule(const QUuid& id);
    QString exampleText() const;
    QComboBox* writeIn() const { return m_writeIn; }
    QPlainTextEdit* instructions() const { return m_instructions; }

private:
    void rebuildRules();
    void refreshWriteIn();

    AppSettings& m_settings;
    RunningApps m_running;
    QLabel* m_example;
    QLabel* m_noRules;
    QVBoxLayout* m_rules;
    QPushButton* m_add;
    QComboBox* m_writeIn;
    QPlainTextEdit* m_instructions;
};

} // namespace talvoren
