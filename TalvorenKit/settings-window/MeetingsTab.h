#pragma once

#include "settings-window/ConnectRow.h"

#include <QWidget>

#include <functional>

class QCheckBox;

namespace talvoren {

class AppSettings;
class Clipboard;
class SecretStore;
class VoiceStore;

// The Meetings tab of the Settings page: meeting-notes preferences, the calendar, remembered
// voices, the hand-off of the MCP server to AI clients and the web-research key.
class MeetingsTab : public QWidget {
public:
    struct Calendar {
        // Full access to calendar events is granted now.
        std::function<bool()> hasAccess;
        // Asks for access; when granted the calendar sets `calendarMeetings` on.
        std::function<void()> connect;
    };
    struct Services {
        AppSettings& settings;
        VoiceStore& voices;
        SecretStore& secrets;
        Clipboard& clipboard;
        McpClientConfig mcp;
        Calendar calendar;
        std::function<void()> openScreenRecordingSettings;
        // The running program's executable; empty falls back to the installed path.
        QString executable;
    };

    explicit MeetingsTab(Services services, QWidget* parent = nullptr);

    // The texts handed to other tools, each with the path quoted for where it goes.
    static QString claudeCodeCommand(const QString& executable);
    static QString clientJson(const QString& executable);
    static QString hermesConfig(const QString& executable);
    static QString executableOr(const QString& executable);

    QCheckBox* calendarSwitch() const { return m_calendar; }
    QWidget* voices() const { return m_voices; }

private:
    Services m_services;
    QCheckBox* m_calendar;
    QWidget* m_voices;
};

} // namespace talvoren
