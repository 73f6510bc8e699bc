/*
 * Shows the release notes of the running version once after an update. showIfUpdated() asks
 * check(), which compares the running version with the one stored at the last run, stores the
 * running one and, for a step up with an entry in notes(), returns the alert's texts; makeDialog()
 * turns them into a box. Because check() does the storing, a second call in the same run gives
 * nothing. Updater::isNewer() decides the order here as it does for offers.
 */
#include "web/WhatsNew.h"

#include "platform/Questions.h"
#include "ui/Fronting.h"
#include "web/Updater.h"

#include <QMessageBox>
#include <QPushButton>

namespace talvoren::WhatsNew {

namespace {
// Absent until check() has run once, which is how a first run is told from an update.
const QString lastRunKey = QStringLiteral("lastRunVersion");
} // namespace

// Maps an exact version string to its notes, one string per bullet. The key has to match the
// running version character for character: "0.34" wouldn't find "0.34.0". The order of entries
// doesn't matter to the lookup. Neighbouring literals without a comma join into one note, as in
// 0.34.1, whose two pieces make a single bullet. The table is built on the first call and then
// shared.
const QHash<QString, QStringList>& notes() {
    static const QHash<QString, QStringList> table{
        {"0.34.1",
         {"Better Indian-language accuracy is now on for everyone who speaks an Indian language. The model "
          "downloads quietly on Wi-Fi; until then nothing changes."}},
        {"0.34.0",
         {"Meeting notes now name each speaker once you’ve taught Talvoren their voice.",
          "Settings → Dictionary learns words you correct right after dictating."}},
        {"0.33.0",
         {"Weekly recap: a short summary of your week’s dictation every Monday.",
          "The dashboard search now finds words inside meeting transcripts."}},
        {"0.32.0", {"Colour themes for the recording indicator, with your own colours under Appearance."}},
        {"0.31.0", {"Ask about your meetings: one chat across every meeting you’ve recorded."}},
        {"0.30.2", {"Fixed the indicator staying on screen after a very short take."}},
        {"0.30.1", {"Fixed snippets not expanding right after a line break."}},
        {"0.30.0",
         {"Commitments: the promises made in your meetings, gathered in one list.",
          "Meetings started from a calendar event take the event’s title."}},
        {"0.29.1", {"Fixed a crash when the microphone was unplugged during a meeting."}},
        {"0.29.0",
         {"Code sync: keep your dictionary, snippets and styles in step across computers with one code."}},
        {"0.28.0", {"Folder sync: share your dictionary and snippets with a team through a shared folder."}},
        {"0.27.0", {"Hands-free mode stops by itself after a pause you choose."}},
        {"0.26.0", {"Send feedback from the menu; it reaches the person who builds Talvoren."}},
        {"0.25.4", {"Fixed punctuation after numbers in Indian English."}},
        {"0.25.3", {"Faster start of dictation right after waking the computer."}},
        {"0.25.2", {"Fixed the talk key being ignored after changing keyboard layouts."}},
        {"0.25.1", {"Fixed long dictations being cut at two minutes."}},
        {"0.25.0", {"Prompt mode: dictation into AI chats is written as a clear prompt."}},
        {"0.24.0", {"Write in another language: speak in one, get text in another."}},
        {"0.23.2", {"Fixed email formatting adding a second greeting."}},
        {"0.23.1", {"Fixed a rare freeze when pasting into a terminal."}},
        {"0.23.0", {"Lists: say “one… two… three…” and get a numbered list."}},
        {"0.22.0", {"Live captions under the indicator while you speak."}},
        {"0.21.2", {"Fixed the history window losing its place."}},
        {"0.21.1", {"Fixed the dictionary ignoring words with accents."}},
        {"0.21.0", {"Voice edits: select text and say how to change it (Ctrl+Alt+K)."}},
        {"0.20.0", {"Meeting notes: record a call and get a summary with decisions and next steps."}},
        {"0.19.0", {"Offline fallback: dictation keeps working without a connection."}},
        {"0.18.3", {"Fixed the indicator appearing on the wrong screen."}},
        {"0.18.2", {"Fixed snippets with emoji."}},
        {"0.18.1", {"Fixed a crash at start on some keyboards."}},
        {"0.18.0", {"Per-app styles: formal in mail, casual in chat, set under Settings → Writing style."}},
        {"0.17.0", {"Command mode: say what to do with the selected text."}},
        {"0.16.1", {"Fixed double spaces after sentences."}},
        {"0.16.0", {"Snippets: short spoken triggers that expand into longer text."}},
        {"0.15.1", {"Fixed the talk key on right Option."}},
        {"0.15.0", {"Your own dictionary: names and terms Talvoren should always spell your way."}},
        {"0.14.0", {"Sounds when dictation starts and stops, with a choice of styles."}},
        {"0.13.0", {"History: the last 500 dictations, searchable."}},
        {"0.12.2", {"Fixed text landing in the wrong window after switching apps."}},
        {"0.12.1", {"Fixed a delay before the first word."}},
        {"0.12.0", {"Grammar fixes while cleaning up your words."}},
        {"0.11.1", {"Fixed filler words left in short takes."}},
        {"0.11.0", {"Clean-up removes “um” and “uh” and fixes punctuation."}},
        {"0.10.0", {"Choose your own speech provider and model."}},
        {"0.9.9", {"Fixed the menu-bar icon in dark mode."}},
        {"0.9.8", {"Fixed the talk key repeating."}},
        {"0.9.7", {"Smaller downloads for updates."}},
        {"0.9.6", {"Fixed dictation into password fields being allowed."}},
        {"0.9.5", {"First public test release."}},
    };
    return table;
}

// Gives an alert only for a step up: with "0.33.0" stored and "0.34.1" running it returns the
// notes of 0.34.1 alone, and those of 0.34.0 in between aren't shown. A first run, the same
// version again, a step down and a version without notes give nullopt.
std::optional<Alert> check(Preferences& prefs, const QString& running) {
    const std::optional<QString> previous = prefs.stringValue(lastRunKey);
    // Has to come after the read above, or `previous` would equal `running`. It comes before the
    // early returns so that a step down is recorded too: after going from 0.34.1 to 0.33.0, moving
    // up again shows the 0.34.1 notes once more.
    prefs.setString(lastRunKey, running);
    if (!previous || *previous == running || !Updater::isNewer(running, *previous)) return std::nullopt;
    const auto entry = notes().constFind(running);
    if (entry == notes().constEnd()) return std::nullopt;
    QStringList lines;
    for (const QString& line : *entry)
        lines << QStringLiteral("• ") + line;
    return Alert{QStringLiteral("What's new in Talvoren ") + running, lines.join(QLatin1Char('\n'))};
}

// The box has no parent, so the caller must see to its deletion.
QMessageBox* makeDialog(const Alert& alert) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, alert.title, alert.title);
    box->setInformativeText(alert.text);
    // Wide enough that a note line reads as a sentence, not a column.
    box->setStyleSheet(QStringLiteral("QLabel { min-width: 360px; }"));
    box->setDefaultButton(box->addButton(QObject::tr("Nice"), QMessageBox::AcceptRole));
    return box;
}

// `withWindow` decides only how the box appears, not whether: brought to the front, or left to
// showUnasked().
void showIfUpdated(bool withWindow) {
    const std::unique_ptr<Preferences> prefs = PreferencesDomains::standard();
    const auto alert = check(*prefs, Updater::currentVersion());
    if (!alert) return;
    // It waits while the app goes on.
    QMessageBox* box = makeDialog(*alert);
    // This function returns while the box is still open and keeps no pointer to it, so the box
    // deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Set before showing, as Qt ignores a change of modality on a visible window.
    box->setWindowModality(Qt::NonModal);
    if (!withWindow) {
        Questions::showUnasked(*box);
        return;
    }
    box->show();
    Fronting::bringToFront(box);
}

} // namespace talvoren::WhatsNew
