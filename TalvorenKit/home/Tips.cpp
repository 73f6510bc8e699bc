/*
 * Picks a tip from a fixed list by the date alone, so a given day shows the same tip each time and
 * nothing has to be stored.
 */
#include "home/Tips.h"

namespace talvoren::Tips {

const QStringList& all() {
    // Built on the first call and shared from then on. The order matters: it decides which tip
    // follows which from day to day.
    static const QStringList tips{
        QStringLiteral("Say “scratch that” right after a dictation to delete it."),
        QStringLiteral("Hold %@ + Ctrl and say “make that shorter” to edit your last dictation."),
        QStringLiteral("Hold %@ + Shift and ask “what does this mean?” about selected text."),
        QStringLiteral("Tap %@ once for hands-free. Tap again when you're done."),
        QStringLiteral("Say “new line” or “new paragraph” to break up long dictations."),
        QStringLiteral("Fix a misheard name once and Talvoren learns it."),
        QStringLiteral("Set a tone per app in Settings → Style: formal in Mail, casual in Slack."),
        QStringLiteral("Speak Hindi or Hinglish and get English: Settings → Style → Write in."),
        QStringLiteral("Save text you type often in Settings → Snippets, then just say its name."),
        QStringLiteral("Start Meeting Notes from this menu for You / Them notes with action items."),
        QStringLiteral("Drop a WhatsApp voice note into “Transcribe Audio File…” for clean text."),
        QStringLiteral("Press Esc while talking to cancel without typing anything."),
        QStringLiteral("Hold %@ + Shift and say “remind me to call Vikram at 5” to add a reminder."),
        QStringLiteral("History lets you re-polish any past dictation as formal, shorter or bullets."),
    };
    return tips;
}

QString today(const QString& key, const QDate& day) {
    // Day 1 is 1 January of year 1 in the Gregorian calendar.
    static const qint64 eraStart = QDate(1, 1, 1).toJulianDay();
    // An invalid date counts as day 0 and gets the first tip.
    const qint64 n = day.isValid() ? day.toJulianDay() - eraStart + 1 : 0;
    // The 14 must equal the length of the list: more tips would never be shown, fewer would index
    // past the end. Adding 14 before the second modulo keeps days before the era in range: n = -1
    // gives -1, then 13.
    QString tip = all().at(static_cast<qsizetype>(((n % 14) + 14) % 14));
    // A plain replacement, so a "%" in the key's name is inserted as it is.
    return tip.replace(QLatin1String("%@"), key);
}

} // namespace talvoren::Tips
