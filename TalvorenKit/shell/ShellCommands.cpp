#include "shell/ShellCommands.h"

#include "settings/AppSettings.h"

namespace talvoren {

namespace ShellCommands {

namespace {

std::function<void()> orNothing(const std::function<void()>& action) {
    return action ? action : [] {};
}

void call(const std::function<void()>& action) {
    if (action) action();
}

} // namespace

QList<PaletteCommand> paletteCommands(const State& state, const Actions& a) {
    const auto command = [](const char* id, QString title, QString subtitle, const char* keywords,
                            const char* symbol, const std::function<void()>& run) {
        return PaletteCommand{QLatin1String(id),       std::move(title),      std::move(subtitle),
                              QLatin1String(keywords), QLatin1String(symbol), orNothing(run)};
    };
    // Keywords hold the words of the buttons and menu items that do the same ("New meeting notes",
    // "Contact Support…"), so what a user reads elsewhere finds the command.
    QList<PaletteCommand> list{
        command("paste", QStringLiteral("Paste last dictation"), {}, "insert again", "doc.on.clipboard",
                a.pasteLast),
        command("copy", QStringLiteral("Copy last dictation"), {}, "clipboard", "doc.on.doc", a.copyLast),
        command("meeting",
                state.meetingRecording ? QStringLiteral("Stop meeting notes")
                                       : QStringLiteral("Start meeting notes"),
                {}, "record call zoom meet new meeting notes stop and write notes", "record.circle",
                a.toggleMeeting),
        command("meetings", QStringLiteral("Meeting notes"), QStringLiteral("Past meetings"),
                "summary action items", "person.2.wave.2", a.showMeetings),
        command("scratch", QStringLiteral("Scratchpad"), {}, "notes write new note", "square.and.pencil",
                a.openScratchpad),
        command("file", QStringLiteral("Transcribe an audio file"), {}, "mp3 wav m4a import", "waveform",
                a.transcribeFile),
        command("week", QStringLiteral("Your week"), QStringLiteral("Words and time saved"), "stats streak",
                "chart.bar", a.openStats),
        command("captions",
                state.showCaptions ? QStringLiteral("Turn off live captions")
                                   : QStringLiteral("Turn on live captions"),
                {}, "subtitles", "captions.bubble", a.toggleCaptions),
        command("practice", QStringLiteral("Practice dictating"), {}, "tutorial learn help", "graduationcap",
                a.openPractice),
        command("themes", QStringLiteral("Get more themes"), state.themesAddress, "colour color download",
                "paintpalette", a.openThemesPage),
        command("feedback", QStringLiteral("Send feedback"), {}, "bug report idea contact support",
                "envelope", a.openFeedback),
        command("update", QStringLiteral("Check for updates"), {}, "version", "arrow.down.circle",
                a.checkForUpdates),
        command("setup", QStringLiteral("Setup guide"), {}, "onboarding permissions", "list.bullet.clipboard",
                a.showSetupGuide),
    };

    for (const IndicatorTheme theme :
         {IndicatorTheme::fluid, IndicatorTheme::talv, IndicatorTheme::aurora, IndicatorTheme::sunset,
          IndicatorTheme::mono, IndicatorTheme::matrix}) {
        const QString raw = toRaw(theme);
        const auto setTheme = a.setTheme;
        list.append({QStringLiteral("theme-") + raw,
                     QStringLiteral("Theme: ") + raw.left(1).toUpper() + raw.mid(1),
                     {},
                     QStringLiteral("colour color appearance"),
                     QStringLiteral("circle.lefthalf.filled"),
                     [setTheme, theme] {
                         if (setTheme) setTheme(theme);
                     }});
    }

    for (const SettingsEntry& entry : state.settingsIndex) {
        const auto open = a.openSettings;
        list.append({QStringLiteral("set-") + entry.title, entry.title,
                     QStringLiteral("Settings \u2192 ") + tabName(entry.tab), entry.keywords,
                     QStringLiteral("gearshape"), [open, entry] {
                         if (open) open(entry);
                     }});
    }

    for (const Problem& problem : state.problems)
        list.prepend({QStringLiteral("fix-") + problem.id, problem.title, problem.fix,
                      QStringLiteral("fix problem"), QStringLiteral("exclamationmark.triangle"),
                      orNothing(problem.action)});
    return list;
}

QMap<ShortcutAction, KeyCombo> shortcutMap(const AppSettings& settings) {
    QMap<ShortcutAction, KeyCombo> map;
    for (const ShortcutAction action : allCases<ShortcutAction>())
        if (const auto combo = settings.shortcut(action)) map.insert(action, *combo);
    return map;
}

bool perform(ShortcutAction action, const Effects& e) {
    const DictationState state = e.state ? e.state() : DictationState::idle;
    switch (action) {
    case ShortcutAction::cancel:
        if (state != DictationState::recording) return false;
        if (e.cancel) e.cancel(QStringLiteral("Cancelled"));
        return true;
    case ShortcutAction::handsFree:
        if (e.paused && e.paused()) return true;
        if (state == DictationState::idle)
            call(e.beginHandsFree);
        else if (state == DictationState::recording)
            call(e.finish);
        return true;
    case ShortcutAction::pasteLast: {
        const std::optional<QString> last = e.lastText ? e.lastText() : std::nullopt;
        if (!last) return false;
        const bool space = e.addTrailingSpace && e.addTrailingSpace();
        if (e.type) e.type(space ? *last + QLatin1Char(' ') : *last);
        return true;
    }
    case ShortcutAction::meeting:
        call(e.toggleMeeting);
        return true;
    case ShortcutAction::scratchpad:
        call(e.openScratchpad);
        return true;
    case ShortcutAction::palette:
        call(e.togglePalette);
        return true;
    case ShortcutAction::writeIn:
        call(e.nextOutputLanguage);
        return true;
    }
    return false;
}

} // namespace ShellCommands

} // namespace talvoren
