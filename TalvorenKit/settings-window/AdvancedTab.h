#pragma once

#include "settings-window/SyncRow.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace talvoren {

class AppSettings;
class Clipboard;
class FolderSync;
class Preferences;
class ShareSync;

// The Advanced tab of the Settings page: code sync, folder sync, the interface language with its
// restart, diagnostics, usage reports and the feedback form.
class AdvancedTab : public QWidget {
public:
    struct Services {
        AppSettings& settings;
        ShareSync& shareSync;
        FolderSync& folderSync;
        Clipboard& clipboard;
        // The program's own preferences domain, where the interface language is kept.
        Preferences& preferences;
        // The diagnostics summary view; none shows the summary as plain text.
        std::function<QWidget*()> diagnostics;
        std::function<void()> openFeedback;
        // Starts a new instance of the program; false with the reason when it could not.
        std::function<bool(QString* error)> relaunch;
        // Ends this instance through the ordinary quit path.
        std::function<void()> quit;
        SyncRow::ChooseFolder chooseFolder;
    };

    AdvancedTab(Services services, bool languageChanged = false, QWidget* parent = nullptr);

    // "", "en" or "hi": the override this tab set, else "" (the system's language).
    static QString interfaceLanguage(const Preferences& preferences);
    static void setInterfaceLanguage(Preferences& preferences, const QString& value);

    QComboBox* languagePicker() const { return m_language; }
    bool restartShown() const;
    QString restartError() const;
    // "Restart now": quits only once the new instance started.
    void restart();

private:
    Services m_services;
    QComboBox* m_language;
    QWidget* m_restartRow;
    QLabel* m_restartNote;
    QLabel* m_restartError;
};

} // namespace talvoren
