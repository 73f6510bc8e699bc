/*
 * Holds the help text of both editions and finds the first command-line option that neither the
 * app nor Qt would take. usage puts an edition's own introduction before the command list that
 * both share. unknownAppOption walks the arguments once, looks each option up in the static sets
 * and steps over the values that belong to known options, so that a value is not mistaken for an
 * option. The sets and the help text are separate, so a new launch option has to be entered in
 * both.
 */
#include "cli/CLI.h"

#include <QSet>

namespace talvoren::CLI {

namespace {

// The options Qt's application object takes itself, with one or two dashes; the first set takes
// a value in the next argument.
const QSet<QString>& toolkitOptionsWithValue() {
    // Names stand here without dashes, because unknownAppOption removes one or two before looking
    // them up. An entry here accepts both "-style fusion" and "--style=fusion".
    static const QSet<QString> options{
        QStringLiteral("platform"),     QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),       QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("session"),            QStringLiteral("style"),
        QStringLiteral("stylesheet"),   QStringLiteral("display"),            QStringLiteral("geometry"),
        QStringLiteral("name"),         QStringLiteral("title"),              QStringLiteral("qmljsdebugger")};
    return options;
}
const QSet<QString>& toolkitFlags() {
    // These take no value, neither as the next argument nor after an equals sign: "--sync" is
    // known, but "--sync=1" is reported, since the form with "=" is looked up only among the
    // options with a value.
    static const QSet<QString> flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    return flags;
}

// The app's own developer options (its launch goes on with them), each with a value.
const QSet<QString>& appOptionsWithValue() {
    // Unlike the toolkit names, these keep their dashes and are compared with the whole argument.
    // So "-out" and "--out=result.txt" are both reported as unknown; the value has to be the next
    // argument. "--then" is not in the set because it takes a varying number of steps, which
    // unknownAppOption handles separately.
    static const QSet<QString> options{QStringLiteral("--dictate-files"), QStringLiteral("--out"),
                                       QStringLiteral("--open-page"), QStringLiteral("--snapshot"),
                                       QStringLiteral("--click")};
    return options;
}

// The adjacent literals join into one string, so each printed line needs its own "\n", and the
// text ends with one. unknownAppOption does not know these commands: "--models" would come back as
// unknown, so that check suits only a command line that holds none of them.
QString commandsUsage() {
    return QStringLiteral(
        "Developer commands run once and exit. Options every command takes: --provider NAME,\n"
        "--lang CODE, --cleanup-model ID, --smart-model ID, --write-in LANGUAGE, --region NAME.\n"
        "  --transcribe AUDIO     transcribe and clean up a file as one dictation\n"
        "                         (--vocab W, --cleanup MODE, --local, --app ID, --before TEXT)\n"
        "  --command TEXT         carry out a command-mode instruction\n"
        "                         (--selection TEXT, --conversation FILE, --app ID, --before TEXT)\n"
        "  --file AUDIO           upload a file whole for cloud transcription and clean it up\n"
        "  --preview AUDIO        feed a file to the live preview\n"
        "  --stream-test AUDIO    compare a streamed dictation of a file with a one-shot run\n"
        "  --polish-batch CASES   run the local clean-up over a file of cases\n"
        "  --whisper-local FILES  on-device Whisper transcription (files separated by \",\")\n"
        "  --indic PATH           transcribe with the Indian-languages recogniser (--lang, --limit)\n"
        "  --indic-download       download the Indian-languages model\n"
        "  --models               list the active provider's models\n"
        "  --ask QUESTION         resolve an ask-mode request (--window TITLE, --selection TEXT)\n"
        "  --mic-test [SECONDS]   record from the microphone (--device NAME, --mute, --save FILE)\n"
        "  --mic-info             list the input and output devices\n"
        "  --mic-switch-test      switch one recorder through every microphone\n"
        "  --voice-sense FILES    speech analysis of audio files\n"
        "  --screen-text FILE     after 3 s, write the front app's name and visible text to FILE\n"
        "  --meeting --you F --them F\n"
        "                         process a test meeting from two audio files (--actions, --keep)\n"
        "  --meeting-live SECONDS record a live meeting (--quiet-limit S, --ask-live Q, --discard)\n"
        "  --diarize AUDIO --starts LIST\n"
        "                         separate speakers (--ends LIST, --threshold X, --dump, --dist)\n"
        "  --teach-voices LABELS  name a meeting's speakers and learn their voices (--in MEETING)\n"
        "  --rewrite MEETING      write a meeting's notes again (--template NAME)\n"
        "  --calendar-test        calendar access and the upcoming events\n"
        "  --seed-demo            add the sample meetings (--with-ai)\n"
        "  --remove-demo          remove the sample meetings\n"
        "  --commitments          list the commitments of all meetings (--demo)\n"
        "  --next-step WORDS      propose a next step for a commitment (--queue, --demo)\n"
        "  --research QUESTION    web research\n"
        "  --ask-meetings QUESTION\n"
        "                         answer a question from the meetings (--stream, --demo)\n"
        "  --sync-test [CODE]     encrypted sync round trip (--word W)\n"
        "  --check-update         look for an update without installing it\n"
        "  --benchmark FOLDER     the dictation benchmark (--compare FILE)\n"
        "  --grammar-eval CASES   the clean-up evaluation (--cleanup MODE, --pace MS, --verbose)\n"
        "  --commitments-eval FILE\n"
        "                         the commitments evaluation (--runs N, --verbose)\n"
        "  --render-pill PNG, --render-styles PNG, --render-onboarding PNG,\n"
        "  --render-onboarding-steps FOLDER, --render-appearance PNG (--general),\n"
        "  --render-brief PNG, --render-home FOLDER (--appstore), --render-stats PNG,\n"
        "  --render-ui FOLDER (--question Q)\n"
        "                         draw windows and views to PNG files\n");
}

} // namespace

// Any edition other than the store one gets the second text. Only that text lists the developer
// launch options, in line with unknownAppOption, which reports them for the store edition.
QString usage(Program edition) {
    if (edition == Program::store)
        return QStringLiteral(
                   "Usage: talvoren-store [OPTION]\n"
                   "Dictation to the clipboard. Without an option the store edition opens its window, or\n"
                   "brings the copy that already runs to the front; Ctrl+Alt+Space anywhere starts and ends\n"
                   "a dictation, whose clean text goes on the clipboard.\n"
                   "\n"
                   "  -h, --help             print this help and exit\n"
                   "      --version          print the version and exit\n"
                   "      --mcp              serve meetings, commitments and dictations to AI clients (MCP)\n"
                   "                         over standard input and output\n"
                   "      --mcp-http         the same over HTTP: --port N (8765), --bind ADDRESS "
                   "(127.0.0.1);\n"
                   "                         the bearer token comes from TALVOREN_MCP_TOKEN\n"
                   "\n") +
               commandsUsage();
    return QStringLiteral(
               "Usage: talvoren [OPTION]\n"
               "Dictation and meeting notes. Without an option Talvoren starts with its icon in the tray\n"
               "(on a desktop that shows none, with its window open), or brings the copy that already runs\n"
               "to the front.\n"
               "\n"
               "  -h, --help             print this help and exit\n"
               "      --version          print the version and exit\n"
               "      --mcp              serve meetings, commitments and dictations to AI clients (MCP)\n"
               "                         over standard input and output\n"
               "      --mcp-http         the same over HTTP: --port N (8765), --bind ADDRESS (127.0.0.1);\n"
               "                         the bearer token comes from TALVOREN_MCP_TOKEN\n"
               "      --demo-pill        play a made-up dictation on the recording indicator\n"
               "  talvoren://LINK        open a Talvoren link: a sign-in, or a shared indicator theme\n"
               "\n"
               "Developer launch options (the app starts with them):\n"
               "  --dictate-files FILES  dictate audio files (separated by \",\") into the focused field\n"
               "                         (--out FILE: write what the field then holds)\n"
               "  --open-page PAGE       open a page of the main window (--snapshot PNG, --then STEP...,\n"
               "                         --click X,Y)\n"
               "\n") +
           commandsUsage();
}

// Returns the argument as it was typed, dashes and any "=value" included, so it can be shown to
// the user: "--colour=red" comes back whole. No value means that nothing unknown was found. The
// scan starts at 1 because argument 0 is the program itself.
std::optional<QString> unknownAppOption(const QStringList& args, Program edition) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg.size() < 2 || !arg.startsWith(QLatin1Char('-'))) continue;
        // Only these exact spellings pass: "-version" or "-help" goes on to the toolkit lookup and
        // is reported.
        if (arg == QLatin1String("--version") || arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            continue;
        // The store edition's delegate takes no developer launch options: it would start without them.
        if (edition == Program::store &&
            (appOptionsWithValue().contains(arg) || arg == QLatin1String("--then")))
            return arg;
        // The store edition has already returned these names above, so this skip serves the other
        // edition only; the order of the two tests matters.
        if (appOptionsWithValue().contains(arg)) {
            // The value is skipped whatever it looks like, so "--out -x" passes. If the option
            // comes last, the index runs past the end and the loop stops; the missing value is not
            // reported here.
            ++i; // its value
            continue;
        }
        if (arg == QLatin1String("--then")) {
            // The steps after it, up to the next option.
            while (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                ++i;
            // With "--then click -5 --snapshot a.png" the steps "click" and "-5" are passed over,
            // and the loop goes on with "--snapshot" as an option of its own. A word with a single
            // dash therefore still counts as a step.
            continue;
        }
        // At most two dashes go: "-style" and "--style" both give "style", while "---style" keeps
        // one and is unknown. A bare "--" leaves an empty name and is reported too.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            // The value is part of this argument, so the next one is not skipped: after
            // "--style=fusion" the scan goes on with the very next argument. The name ends at the
            // first "=", and later ones belong to the value.
            if (toolkitOptionsWithValue().contains(name.left(equals))) continue;
            return arg;
        }
        if (toolkitFlags().contains(name)) continue;
        if (toolkitOptionsWithValue().contains(name)) {
            // In "-platform offscreen" the second word is used up here. Without this step a value
            // that begins with a dash would be looked up as an option.
            ++i; // its value
            continue;
        }
        return arg;
    }
    return std::nullopt;
}

} // namespace talvoren::CLI
