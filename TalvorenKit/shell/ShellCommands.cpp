/*
 * Turns application callbacks into palette entries and decides what a pressed shortcut does. The
 * palette list is assembled from a snapshot of titles, settings and problems, and its entries
 * carry copies of the callbacks, so they stay runnable after the arguments are gone. Shortcut
 * handling instead asks its callbacks for the dictation state and last text at the moment of the
 * key press, and its result tells the caller whether the key is used up. Both paths tolerate
 * callbacks that were left empty.
 */
#include "shell/ShellCommands.h"

#include "home/HomeRouter.h"
#include "settings/AppSettings.h"
#include "shell/Routers.h"

namespace talvoren {

namespace ShellCommands {

namespace {

// Calling an empty std::function throws, so an unset action is replaced by a lambda that does
// nothing. The palette can then run the entry without testing it first.
std::function<void()> orNothing(const std::function<void()>& action) {
    return action ? action : [] {};
}

// The counterpart of orNothing for callbacks run on the spot: an unset one is skipped.
void call(const std::function<void()>& action) {
    if (action) action();
}

// By the name the sidebar gives the page the entry opens: a tab of its own page is no part of
// Settings there ("Dark mode" is on Themes).
QString whereItLeads(SettingsTab tab) {
    const HomePage page = pageFor(tab);
    // A tab is placed under Settings when its page is the settings page itself, and also when its
    // own page is missing from the sidebar, since that page's title would then point to something
    // the user cannot find.
    if (page == HomePage::settings || !HomePages::visible().contains(page))
        return QStringLiteral("Settings \u2192 ") + tabName(tab);
    return HomePages::title(page);
}

} // namespace

// The two toggling entries take their wording from the state but run the same callback either way,
// so a list kept after the state changes would show the old wording.
QList<PaletteCommand> paletteCommands(const State& state, const Actions& a) {
    // The id and keywords are read as Latin-1, so these literals must stay within it; titles and
    // subtitles arrive as QString and may hold other characters.
    const auto command = [](const char* id, QString title, QString subtitle, const char* keywords,
                            QString symbol, const std::function<void()>& run) {
        return PaletteCommand{QLatin1String(id),       std::move(title), std::move(subtitle),
                              QLatin1String(keywords), std::move(symbol), orNothing(run)};
    };
    // Drawn as the sidebar draws the pages.
    const QString homeIcon = HomePages::symbol(HomePage::home);
    const QString themesIcon = HomePages::symbol(HomePage::appearance);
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
        command("home", HomePages::title(HomePage::home), QStringLiteral("Recent dictations and search"),
                "dashboard start search", homeIcon, a.showHome),
        command("appearance", HomePages::title(HomePage::appearance), QStringLiteral("Colours of the bar"),
                "appearance colour color look", themesIcon, a.showThemes),
        command("meetings", QStringLiteral("Meeting notes"), QStringLiteral("Past meetings"),
                "meetings summary action items try it with sample meetings", "person.2.wave.2", a.showMeetings),
        command("ask", QStringLiteral("Ask your meeting notes"), {}, "chat question meetings", "text.bubble",
                a.askMeetings),
        command("commitments", QStringLiteral("Commitments"), QStringLiteral("Action items from every meeting"),
                "open todo promises", "checkmark.circle", a.showCommitments),
        command("scratch", QStringLiteral("Scratchpad"), {}, "notes write new note add a note",
                "square.and.pencil", a.openScratchpad),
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

    // An edition whose sidebar has no Themes page has no command for it.
    if (!HomePages::visible().contains(HomePage::appearance))
        list.removeIf([](const PaletteCommand& c) { return c.id == QLatin1String("appearance"); });

    // The themes are listed by hand, in the order the palette receives them; a new theme gets no
    // command until it is added here.
    for (const IndicatorTheme theme :
         {IndicatorTheme::fluid, IndicatorTheme::talv, IndicatorTheme::aurora, IndicatorTheme::sunset,
          IndicatorTheme::mono, IndicatorTheme::matrix}) {
        // The raw name is used unchanged in the id and with its first letter raised in the title:
        // "aurora" would give "theme-aurora" and "Theme: Aurora".
        const QString raw = toRaw(theme);
        // Copied so that the lambda owns its callback and holds no reference into the caller's
        // actions. The callback takes an argument, so the lambda tests for an empty one itself
        // instead of going through orNothing.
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
        // The callback and the entry are both captured by value, because the command may run after
        // the state and its index are gone.
        const auto open = a.openSettings;
        list.append({QStringLiteral("set-") + entry.title, entry.title,
                     whereItLeads(entry.tab), entry.keywords,
                     QStringLiteral("gearshape"), [open, entry] {
                         if (open) open(entry);
                     }});
    }

    // Prepending comes last so that fixes land above everything else. Problems "ax" then "mic"
    // give "fix-mic", "fix-ax", "paste" and so on.
    for (const Problem& problem : state.problems)
        list.prepend({QStringLiteral("fix-") + problem.id, problem.title, problem.fix,
                      QStringLiteral("fix problem"), QStringLiteral("exclamationmark.triangle"),
                      orNothing(problem.action)});
    return list;
}

QMap<ShortcutAction, KeyCombo> shortcutMap(const AppSettings& settings) {
    QMap<ShortcutAction, KeyCombo> map;
    // An action without a combination is left out rather than stored with an empty one. The map is
    // keyed by action, so two actions sharing a combination both stay in it.
    for (const ShortcutAction action : allCases<ShortcutAction>())
        if (const auto combo = settings.shortcut(action)) map.insert(action, *combo);
    return map;
}

bool perform(ShortcutAction action, const Effects& e) {
    // Read once, so one key press is judged against a single state. With no state callback it
    // counts as idle: cancel is then passed on and hands-free starts a dictation.
    const DictationState state = e.state ? e.state() : DictationState::idle;
    switch (action) {
    case ShortcutAction::cancel:
        // Outside a recording there is nothing to cancel, so the key keeps its usual meaning in
        // the app in front.
        if (state != DictationState::recording) return false;
        if (e.cancel) e.cancel(QStringLiteral("Cancelled"));
        return true;
    case ShortcutAction::handsFree:
        // Checked before the state, so while paused the key neither starts nor finishes a
        // dictation, yet is still swallowed.
        if (e.paused && e.paused()) return true;
        // The key starts when idle and finishes when recording. During processing neither branch
        // applies and the press is swallowed without effect.
        if (state == DictationState::idle)
            call(e.beginHandsFree);
        else if (state == DictationState::recording)
            call(e.finish);
        return true;
    case ShortcutAction::pasteLast: {
        // No text at all lets the key through; an empty string still counts as text and goes on to
        // be typed.
        const std::optional<QString> last = e.lastText ? e.lastText() : std::nullopt;
        if (!last) return false;
        const bool space = e.addTrailingSpace && e.addTrailingSpace();
        // With the trailing space on, "done" is typed as "done ", so the next dictation does not
        // run into it.
        if (e.type) e.type(space ? *last + QLatin1Char(' ') : *last);
        return true;
    }
    // From here on the dictation state plays no part, and the key is swallowed even when the
    // callback is unset.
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
    // Reached only by a value that matches no case above; such a key is left to the app in front.
    return false;
}

} // namespace ShellCommands

} // namespace talvoren
