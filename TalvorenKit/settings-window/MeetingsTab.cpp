/*
 * Builds the settings page for meeting notes, for connecting other apps to them and for agents.
 * The constructor does the work once: it adds three sections to one form, and its switches follow
 * AppSettings through change signals, so a setting changed elsewhere shows here too. The static
 * functions make the command and configuration texts that the copy buttons put on the clipboard,
 * each quoting the program's path for the format it lands in. Calendar access and the recording
 * settings are reached through callbacks in m_services, which are tested before each call because
 * they may be unset.
 */
#include "settings-window/MeetingsTab.h"

#include "meetings/VoiceBook.h"
#include "platform/Clipboard.h"
#include "settings-window/RememberedVoices.h"
#include "settings-window/SettingsForm.h"
#include "settings-window/TavilyKeyRow.h"
#include "settings/AppSettings.h"
#include "settings/TrayPresence.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

namespace talvoren {

namespace {

// A JSON string literal, which is also a valid double-quoted YAML scalar.
QString jsonString(const QString& text) {
    // The text is wrapped in an array so that QJsonDocument, which holds an array or an object,
    // does the escaping. For a"b the compact form is ["a\"b"]; cutting the first and last byte,
    // the brackets, leaves "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Double quotes for a POSIX shell: only \ " $ and ` keep a meaning inside them.
QString shellQuoted(const QString& text) {
    QString quoted;
    for (const QChar c : text) {
        // The backslash is in the list too, or one already in the text would escape the character
        // after it. /opt/My $App becomes "/opt/My \$App": the space needs nothing between the
        // quotes.
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`') quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// One on/off setting with its texts and its accessors. The three member pointers must belong to
// the same setting: their types are the same for every setting, so a mix compiles, yet the switch
// would show one setting and write another.
struct Toggle {
    const char* title;
    const char* subtitle;
    bool (AppSettings::*read)() const;
    void (AppSettings::*write)(bool);
    void (AppSettings::*changed)();
};

// The texts are decoded as UTF-8 because some hold curly quotes and dots beyond ASCII.
QWidget* switchRow(AppSettings& settings, const Toggle& t) {
    return SettingsForm::boundSwitch(settings, QString::fromUtf8(t.title), QString::fromUtf8(t.subtitle),
                                     t.read, t.write, t.changed);
}

} // namespace

// Gives the texts below a command to name even when the path is empty.
QString MeetingsTab::executableOr(const QString& executable) {
    return executable.isEmpty() ? QStringLiteral("/Applications/Talvoren.app/Contents/MacOS/Talvoren")
                                : executable;
}

// The bare -- ends the options of claude itself, so --mcp is passed on to the program. The quotes
// keep a path with spaces one word.
QString MeetingsTab::claudeCodeCommand(const QString& executable) {
    return QStringLiteral("claude mcp add talvoren -- %1 --mcp").arg(shellQuoted(executableOr(executable)));
}

// No quotes stand around %1 in the template, since jsonString() brings its own; a second pair
// would break the JSON.
QString MeetingsTab::clientJson(const QString& executable) {
    return QStringLiteral(
               "{\n  \"mcpServers\": {\n    \"talvoren\": { \"command\": %1, \"args\": [\"--mcp\"] }\n  }\n}")
        .arg(jsonString(executableOr(executable)));
}

// The indentation is part of the YAML: it places the command and its arguments under talvoren, and
// that under mcp_servers.
QString MeetingsTab::hermesConfig(const QString& executable) {
    return QStringLiteral("mcp_servers:\n  talvoren:\n    command: %1\n    args: [\"--mcp\"]")
        .arg(jsonString(executableOr(executable)));
}

MeetingsTab::MeetingsTab(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("MeetingsTab"));
    // Read from m_services, as the parameter was moved from in the initialiser list.
    AppSettings& settings = m_services.settings;
    SettingsKit::Form* page = SettingsForm::page(this);

    auto* notes = SettingsForm::section(page, QStringLiteral("Meeting notes"), QString());
    QLabel* start = SettingsKit::note({});
    const auto sayStart = [start] {
        start->setText(QStringLiteral("Start from %1 during any call (Zoom, Meet, Teams, Slack…). Your mic "
                                      "and the call audio are recorded as separate tracks, so the "
                                      "transcript knows who said what. You get a summary, decisions and "
                                      "action items.")
                           .arg(TrayPresence::shared().menuPlace()));
    };
    // Called once by hand, as the signal reports only later changes.
    sayStart();
    // The label is the connection's context, so the connection ends with it and the captured
    // pointer is not used after its deletion.
    connect(&TrayPresence::shared(), &TrayPresence::changed, start, sayStart);
    notes->addRow(start);

    // On only while the setting is on and access is still granted; asking goes through the calendar,
    // which turns the setting on when access is given.
    QWidget* calendarRow = SettingsKit::titledToggle(
        QStringLiteral("Use my calendar"),
        QStringLiteral(
            "A brief two minutes before each meeting (last time, what's still open), and notes named "
            "after the event. Read on this computer only."),
        &m_calendar);
    SettingsForm::widen(calendarRow);
    // A missing hasAccess callback counts as no access, which keeps the switch off whatever the
    // setting says.
    const auto calendarOn = [this] {
        return m_services.settings.calendarMeetings() && m_services.calendar.hasAccess &&
               m_services.calendar.hasAccess();
    };
    m_calendar->setChecked(calendarOn());
    connect(&settings, &AppSettings::calendarMeetingsChanged, m_calendar,
            [this, calendarOn] { m_calendar->setChecked(calendarOn()); });
    // Listens to clicked, which setChecked() does not emit, so the updates from the settings above
    // don't come back here as the user's choice.
    connect(m_calendar, &QCheckBox::clicked, this, [this, calendarOn](bool on) {
        if (on) {
            // The click has already ticked the box. It goes back to the real state first, so it
            // stays off while access is missing, and the change signal ticks it once the setting
            // turns on.
            m_calendar->setChecked(calendarOn());
            if (m_services.calendar.connect) m_services.calendar.connect();
        } else {
            // Clearing the setting is enough, as calendarOn() needs both it and access.
            m_services.settings.setCalendarMeetings(false);
        }
    });
    notes->addRow(calendarRow);

    notes->addRow(
        switchRow(settings, {"Remember voices",
                             "Rename “Speaker 2” to a name once, and Talvoren recognises that voice in "
                             "later meetings. Voiceprints stay on this computer.",
                             &AppSettings::rememberVoices, &AppSettings::setRememberVoices,
                             &AppSettings::rememberVoicesChanged}));
    m_voices = new RememberedVoices(m_services.voices);
    notes->addRow(m_voices);
    // Set after the row is added: the list is made without a parent, and a parentless widget made
    // visible opens as a window of its own.
    m_voices->setVisible(settings.rememberVoices());
    connect(&settings, &AppSettings::rememberVoicesChanged, m_voices,
            [this] { m_voices->setVisible(m_services.settings.rememberVoices()); });

    const Toggle plain[] = {
        {"Show a live transcript while recording", "", &AppSettings::liveMeetingNotes,
         &AppSettings::setLiveMeetingNotes, &AppSettings::liveMeetingNotesChanged},
        {"Stop by itself when the call ends",
         "On a call: after 4 minutes of silence from the other side. In person: after 10 quiet minutes. Then "
         "Talvoren writes the notes.",
         &AppSettings::autoStopMeetings, &AppSettings::setAutoStopMeetings,
         &AppSettings::autoStopMeetingsChanged},
        {"Keep the audio after notes are written", "", &AppSettings::keepMeetingAudio,
         &AppSettings::setKeepMeetingAudio, &AppSettings::keepMeetingAudioChanged},
        {"Also make a grammatically clean copy of the transcript", "", &AppSettings::meetingCleanTranscript,
         &AppSettings::setMeetingCleanTranscript, &AppSettings::meetingCleanTranscriptChanged},
        {"Offer to take notes when a call starts (Zoom, Teams, Meet…)", "", &AppSettings::offerMeetingNotes,
         &AppSettings::setOfferMeetingNotes, &AppSettings::offerMeetingNotesChanged},
    };
    // The rows appear in the array's order.
    for (const Toggle& t : plain)
        notes->addRow(switchRow(settings, t));

    auto* capture = new QHBoxLayout;
    capture->addWidget(
        SettingsKit::note(QStringLiteral("The other side is recorded from what this computer plays.")), 1);
    auto* open = new QPushButton(QStringLiteral("Open Settings…"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_services.openScreenRecordingSettings) m_services.openScreenRecordingSettings();
    });
    capture->addWidget(open);
    notes->addRow(SettingsForm::row(capture));

    auto* clients = SettingsForm::section(
        page, QStringLiteral("Use Talvoren in Claude and Cursor"),
        QStringLiteral(
            "Ask Claude things like “What did we decide in Tuesday's sync?” or “Draft a follow-up from "
            "my last meeting.” It searches your Talvoren notes on this computer."));
    const QString home = QDir::homePath();
    // Where Claude Desktop's Linux builds keep their configuration.
    clients->addRow(new ConnectRow(QStringLiteral("Claude Desktop"),
                                   home + "/.config/Claude/claude_desktop_config.json",
                                   QStringLiteral("Restart Claude after connecting."), m_services.mcp));
    clients->addRow(new ConnectRow(QStringLiteral("Cursor"), home + "/.cursor/mcp.json",
                                   QStringLiteral("Cursor picks it up in Settings → MCP."), m_services.mcp));
    auto* copies = new QWidget;
    auto* copyLine = new QHBoxLayout(copies);
    // The layout's default margins would set the buttons in from the other rows' controls.
    copyLine->setContentsMargins(0, 0, 0, 0);
    const QString executable = m_services.executable;
    Clipboard& clipboard = m_services.clipboard;
    // Captures by reference because it runs only inside this constructor. The click handler it
    // connects lives on, so it copies the text; its clipboard capture refers to the Clipboard
    // object itself, not to the local name, and that object must outlive the page.
    const auto copyButton = [&](const QString& title, QString text, QWidget* parentWidget,
                                QHBoxLayout* line) {
        auto* button = new QPushButton(title, parentWidget);
        connect(button, &QPushButton::clicked, this,
                [&clipboard, text] { clipboard.writeText(text, false); });
        line->addWidget(button);
    };
    // The texts are made now and kept by the buttons, so a later change of the path would not
    // reach them.
    copyButton(QStringLiteral("Copy command"), claudeCodeCommand(executable), copies, copyLine);
    copyButton(QStringLiteral("Copy JSON"), clientJson(executable), copies, copyLine);
    clients->addRow(SettingsKit::labeledRow(QStringLiteral("Claude Code, other apps"), copies));
    clients->addRow(
        switchRow(settings, {"Also let them search what I dictate",
                             "Off: they can only read meeting notes. Nothing is uploaded by Talvoren; "
                             "the AI app reads it only when it needs to.",
                             &AppSettings::mcpShareHistory, &AppSettings::setMcpShareHistory,
                             &AppSettings::mcpShareHistoryChanged}));

    auto* agents = SettingsForm::section(
        page, QStringLiteral("Agents and research"),
        QStringLiteral(
            "Next step on a commitment asks your model to draft the follow-up email, a reminder or a "
            "research brief. Research uses Tavily: only the search question leaves this computer. Agents you "
            "connect (Hermes, Claude) can read your commitments and propose drafts too. Every draft "
            "waits in Open commitments until you approve it."));
    agents->addRow(new TavilyKeyRow(m_services.secrets));
    auto* hermes = new QWidget;
    auto* hermesLine = new QHBoxLayout(hermes);
    hermesLine->setContentsMargins(0, 0, 0, 0);
    // Uses the same path as the two buttons above, so all three copied texts start the same
    // program.
    copyButton(QStringLiteral("Copy config"), hermesConfig(executable), hermes, hermesLine);
    agents->addRow(SettingsKit::labeledRow(QStringLiteral("Hermes Agent"), hermes));
}

} // namespace talvoren
