/*
 * Collects likely names from two optional sources, filters them with isName() and ranks them by
 * weight. harvest() sees only the functions in Sources, so it runs equally on a real store or on
 * made-up data. normalize() supplies the key under which calendar and contact sightings of one
 * name add up. A refused source doesn't stop the other; its note survives only if no name was
 * found.
 */
#include "settings/NameBook.h"

#include "platform/CalendarStore.h"
#include "settings/Graphemes.h"
#include "settings/TextBlanks.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace talvoren::NameBook {

namespace {

constexpr qsizetype limit = 600;

} // namespace

QString normalize(const QString& name) {
    // The Unicode option lets \s match blanks such as the no-break space as well, so spellings
    // that differ only in them share one key.
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return TextBlanks::trimmed(name).replace(spaces, QStringLiteral(" "));
}

bool isName(const QString& text) {
    const QString name = TextBlanks::trimmed(text);
    // Counted in graphemes, so a letter with a combining accent is one character, not two.
    const qsizetype length = Graphemes::split(name).size();
    if (length < 2 || length > 40 || name.contains(QLatin1Char('@'))) return false;
    for (const QChar c : name)
        if (c.category() == QChar::Number_DecimalDigit) return false;
    const qsizetype words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    if (words < 1 || words > 4) return false;
    // The length check above guarantees a first character. Any letter will do, as many scripts
    // have no capitals.
    const QChar first = name.at(0);
    if (!first.isUpper() && !first.isLetter()) return false;
    const QString lower = name.toLower();
    static const QStringList rejected{"room",    "conference", "meeting",  "zoom",   "calendar",
                                      "holiday", "unknown",    "no reply", "noreply"};
    return std::none_of(rejected.begin(), rejected.end(),
                        [&](const QString& word) { return lower.contains(word); });
}

Result harvest(const Sources& sources, const QDateTime& now) {
    Result result;
    QHash<QString, int> weights;
    std::optional<QString> note;

    // A source without a function is treated like one that refused access.
    const std::optional<QStringList> attendees =
        sources.attendees ? sources.attendees(now.addDays(-90), now.addDays(30)) : std::nullopt;
    if (!attendees) {
        note = QStringLiteral("Calendar access wasn't allowed");
    } else {
        for (const QString& name : *attendees)
            if (isName(name)) {
                // Counts sightings, not people: someone in three events weighs 30, and a matching
                // contact makes it 31. fromEvents rises by three as well.
                weights[normalize(name)] += 10;
                ++result.fromEvents;
            }
    }

    const std::optional<QList<Contact>> contacts = sources.contacts ? sources.contacts() : std::nullopt;
    if (!contacts) {
        note = note ? *note + QStringLiteral(" and Contacts access wasn't allowed")
                    : QStringLiteral("Contacts access wasn't allowed");
    } else {
        for (const Contact& contact : *contacts) {
            QStringList full;
            if (!contact.givenName.isEmpty()) full << contact.givenName;
            if (!contact.familyName.isEmpty()) full << contact.familyName;
            // One contact can score up to three times. Empty fields need no check here, because
            // isName() refuses anything shorter than two characters.
            for (const QString& candidate :
                 {full.join(QLatin1Char(' ')), contact.nickname, contact.organizationName})
                if (isName(candidate)) {
                    weights[normalize(candidate)] += 1;
                    ++result.fromContacts;
                }
        }
    }

    QList<std::pair<QString, int>> ranked;
    for (auto it = weights.cbegin(); it != weights.cend(); ++it)
        ranked.append({it.key(), it.value()});
    // Hash iteration order is unspecified, so equal weights are ordered by name to keep the list,
    // and the cut at the limit, repeatable.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (qsizetype i = 0; i < ranked.size() && i < limit; ++i)
        result.names << ranked[i].first;
    if (result.names.isEmpty()) result.note = note;
    return result;
}

Sources Sources::system() {
    return from(CalendarStores::system());
}

// The functions capture the store by reference, so it must outlive the returned Sources and every
// copy of it.
Sources Sources::from(CalendarStore& store) {
    Sources sources;
    sources.attendees = [&store](const QDateTime& from, const QDateTime& to) -> std::optional<QStringList> {
        // Asked at each call, so a change of access counts from the next harvest on.
        if (store.authorization() != CalendarAuthorization::fullAccess) return std::nullopt;
        QStringList names;
        for (const CalendarEvent& event : store.events(from, to))
            for (const CalendarParticipant& attendee : event.attendees.value_or(QList<CalendarParticipant>{}))
                if (attendee.name && !attendee.name->isEmpty()) names << *attendee.name;
        return names;
    };
    sources.contacts = [&store]() -> std::optional<QList<Contact>> {
        const auto cards = store.contacts();
        // None means unreadable and leads to a note in harvest(); an empty address book gives an
        // empty list and no note.
        if (!cards) return std::nullopt;
        QList<Contact> out;
        for (const ContactCard& card : *cards)
            out << Contact{card.givenName, card.familyName, card.nickname, card.organizationName};
        return out;
    };
    return sources;
}

} // namespace talvoren::NameBook
