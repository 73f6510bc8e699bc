/*
 * Finds a list in dictated text and writes it out line by line. Three readers are tried in turn,
 * for lines already marked, for spoken markers and for an announced number of items, and the first
 * that succeeds fills a Parsed with raw pieces. apply() cleans and numbers those pieces, while
 * detect() runs the same search and reports only kind and size. The choice of bullet sign is
 * separate and depends on the app and window title.
 */
#include "cleanup/ListFormat.h"

#include "cleanup/TextHelpers.h"
#include "cleanup/TextRewrite.h"
#include "settings/PromptMode.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>

namespace talvoren::ListFormat {

namespace {

using TextRewrite::Case;

QRegularExpression compiled(QStringView pattern, Case sensitivity = Case::sensitive) {
    return TextRewrite::fixed(pattern, sensitivity);
}

// Carries a reader's findings to apply(), which does the cleaning. Marker lists leave `outro`
// empty, since their last item runs to the end of the text; apply() cuts the closing sentence out
// of it later.
struct Parsed {
    Kind kind = Kind::bulleted;
    QString intro;
    QStringList items; // raw, uncleaned
    QString outro;
    bool explicitBullets = false; // asked for with spoken bullets: one item is enough
};

// A half-open range covering the marker's own words; the item is the text from one marker's end to
// the next one's start. At most one of `index`, `isLast` and `isBullet` is set, and `index` counts
// from 1.
struct Marker {
    qsizetype start = 0;
    qsizetype end = 0;
    std::optional<int> index; // the position the marker names; none for closing and bullet markers
    bool isLast = false;
    bool isBullet = false;
};

// The order carries the value, as positionIn() returns the place in the table plus one.
// markerRegex() spells out the same words, so the two have to change together.
const std::array<QStringView, 10> ordinals{u"first", u"second",  u"third",  u"fourth", u"fifth",
                                           u"sixth", u"seventh", u"eighth", u"ninth",  u"tenth"};
const std::array<QStringView, 10> cardinals{u"one", u"two",   u"three", u"four", u"five",
                                            u"six", u"seven", u"eight", u"nine", u"ten"};
const std::array<QStringView, 4> followOnOpeners{u"next", u"then", u"finally", u"lastly"};
// The leading space makes each a whole word: "sand" does not end with " and".
const std::array<QStringView, 9> connectors{u" and", u" then", u" and then", u" also", u" plus",
                                            u" um",  u" uh",   u" so",       u" okay"};

const QSet<QString>& markdownApps() {
    static const QSet<QString> apps{
        QStringLiteral("com.microsoft.VSCode"),
        QStringLiteral("com.apple.dt.Xcode"),
        QStringLiteral("com.sublimetext.4"),
        QStringLiteral("dev.zed.Zed"),
        QStringLiteral("com.jetbrains.intellij"),
        QStringLiteral("com.github.GitHubClient"),
        QStringLiteral("md.obsidian"),
        QStringLiteral("notion.id"),
        QStringLiteral("com.linear"),
        QStringLiteral("com.todesktop.230313mzl4w4u92"),
        QStringLiteral("com.exafunction.windsurf"),
        QStringLiteral("abnerworks.Typora"),
        QStringLiteral("com.bear-writer.BearNotes"),
        QStringLiteral("net.shinyfrog.bear"),
        QStringLiteral("com.craft.craft"),
        QStringLiteral("com.logseq.logseq"),
    };
    return apps;
}

// The named group that matched tells markers() the kind. The outer lookarounds keep out parts of
// words such as "twenty-first", a bare "two" needs a word like "step" before it, and a digit needs
// white space after its stop, so "2.5" is no marker.
const QRegularExpression& markerRegex() {
    static const QRegularExpression re = compiled(QStringLiteral(
        "(?ix)\n"
        R"((?<![\w'-])(?:)"
        "\n"
        R"(    (?<ord>first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)(?:ly)?(?:\s+of\s+all)?)"
        "\n"
        R"(  | (?:number|step|point|item|option|no\.)\s+(?<num>one|two|three|four|five|six|seven|eight|nine|ten|\d{1,2}))"
        "\n"
        R"(  | (?<last>lastly|finally|and\s+finally|last\s+but\s+not\s+least))"
        "\n"
        R"(  | (?<bul>(?:(?:next|new|another|and)\s+)?bullet(?:\s+point)?|next\s+(?:point|item)))"
        "\n"
        R"(  | (?<digit>\d{1,2})[.)](?=\s))"
        "\n"
        R"()(?![\w']))"));
    return re;
}

const QRegularExpression& countedRegex() {
    static const QRegularExpression re = compiled(QStringLiteral(
        "(?ix)\n"
        R"(^(?<intro>.*?\b(?<n>two|three|four|five|six|seven|[2-7])\s+(?:\w+\s+)?(?<what>things?|items?|points?|)"
        R"(steps?|reasons?|options?|ideas?|tasks?|questions?|priorities|goals?|changes?|updates?)\b[^.?!:]{0,40}?)[:,]\s*)"
        "\n"
        R"((?<rest>[^.?!]+?)(?<end>[.?!].*)?$)"));
    return re;
}

// Group 1 is captured for numbers only, which is how existingList() tells the two kinds apart.
const QRegularExpression& lineMarker() {
    static const QRegularExpression re = compiled(QStringLiteral(R"(^\s*(?:(\d{1,2})[.)]|[-•*–])\s+)"));
    return re;
}

// The lookahead allows no comma up to the end, so only words after the last comma are split:
// "bread and butter, milk and eggs" becomes "bread and butter, milk, eggs".
const QRegularExpression& lastJoiningWord() {
    static const QRegularExpression re =
        compiled(QStringLiteral(R"(,?\s+(?:and|or|plus)\s+(?=[^,]+$))"), Case::insensitive);
    return re;
}

const QRegularExpression& itemOpener() {
    static const QRegularExpression re = compiled(QStringLiteral(
        R"((?i)^(?:first(?:ly)?|second(?:ly)?|third(?:ly)?|fourth(?:ly)?|fifth(?:ly)?|sixth|seventh|eighth|ninth|)"
        R"(tenth|next|then|after that|finally|lastly)\b(?:\s+of\s+all)?[,:]?\s+(?=\w))"));
    return re;
}

// Takes off what a spoken marker leaves behind: after "first", the item "thing is to call Sam"
// becomes "to call Sam". Every part is optional, so an item without such a lead-in is not changed.
const QRegularExpression& itemLeadIn() {
    static const QRegularExpression re = compiled(QStringLiteral(
        R"((?i)^(?:[,:;.\-–—)]\s*)*(?:(?:thing|point|step|item|one)\s+(?:is|was|would be)\b\s*)?(?:is\b\s*)?[,:\-–—]?\s*)"));
    return re;
}

const QRegularExpression& itemTrailingConnector() {
    static const QRegularExpression re =
        compiled(QStringLiteral(R"((?i)[,;]?\s*\b(?:and|then|and then|also|plus|um|uh|so|okay)\s*[,;]?$)"));
    return re;
}

const QRegularExpression& introLeadingFillers() {
    static const QRegularExpression re = compiled(
        QStringLiteral(R"((?i)^(?:(?:um+|uh+|so|okay|ok|well|like|basically|and|right)\b[,.]?\s*)+)"));
    return re;
}

const QRegularExpression& introTrailingFillers() {
    static const QRegularExpression re =
        compiled(QStringLiteral(R"((?i)(?:[,;]?\s*\b(?:and|so|um+|uh+|okay|like)\b)+\s*[,;]?\s*$)"));
    return re;
}

const QRegularExpression& sentenceBeforeCapital() {
    static const QRegularExpression re = compiled(QStringLiteral(R"([.!?]\s+(?=[A-Z]))"));
    return re;
}

template <std::size_t N>
std::optional<int> positionIn(const std::array<QStringView, N>& table, const QString& word) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == word) return static_cast<int>(i) + 1;
    return std::nullopt;
}

// Tries the words one to ten when asked, then plain digits; anything else gives none.
std::optional<int> readCount(const QString& word, bool tryCardinals) {
    const QString lower = word.toLower();
    if (tryCardinals)
        if (auto n = positionIn(cardinals, lower)) return n;
    bool ok = false;
    const int n = lower.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Tells "Call Sam. First, pay" from "my first job": the marker must follow nothing, punctuation or
// a connector such as "and then".
bool atClauseStart(const QString& text, qsizetype position) {
    QStringView before = QStringView(text).left(position);
    while (!before.isEmpty() && TextHelpers::isBlank(before.back()))
        before.chop(1);
    while (!before.isEmpty() && TextHelpers::isBlank(before.front()))
        before = before.mid(1);
    if (before.isEmpty()) return true;
    if (QStringView(u".,;:!?\n—–-").contains(before.back())) return true;
    // Only the tail can end with a connector; lower-casing the whole prefix would cost O(n) per marker.
    const QString tail = before.right(12).toString().toLower();
    // When the tail is the whole prefix, a connector may open the text and so lacks its leading
    // space: "so first" has only "so" before the marker.
    const bool whole = before.size() <= 12;
    for (QStringView connector : connectors) {
        if (tail.endsWith(connector)) return true;
        if (whole && tail == connector.mid(1)) return true;
    }
    return false;
}

// In a text with sentence punctuation, numbered and closing markers must stand at a clause start.
// Without any there is nothing to judge by, so each one is kept. Commas alone do not make a text
// punctuated.
QList<Marker> markers(const QString& text) {
    static constexpr QStringView punctuation = u".;:!?\n";
    bool punctuated = false;
    for (QChar c : text)
        if (punctuation.contains(c)) {
            punctuated = true;
            break;
        }
    QList<Marker> found;
    for (auto it = markerRegex().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Marker marker{m.capturedStart(), m.capturedEnd(), std::nullopt, false, false};
        if (m.hasCaptured(u"ord")) {
            marker.index = positionIn(ordinals, m.captured(u"ord").toLower());
        } else if (m.hasCaptured(u"num")) {
            marker.index = readCount(m.captured(u"num"), true);
        } else if (m.hasCaptured(u"digit")) {
            marker.index = readCount(m.captured(u"digit"), false);
        } else if (m.hasCaptured(u"last")) {
            marker.isLast = true;
        } else if (m.hasCaptured(u"bul")) {
            marker.isBullet = true;
            found << marker; // spoken bullets count wherever they stand
            continue;
        } else {
            continue;
        }
        if (punctuated && !atClauseStart(text, marker.start)) continue;
        found << marker;
    }
    return found;
}

// Needs at least one marker, and the markers in text order.
Parsed split(const QString& text, const QList<Marker>& at, Kind kind) {
    Parsed parsed;
    parsed.kind = kind;
    parsed.intro = text.left(at.first().start);
    for (qsizetype i = 0; i < at.size(); ++i) {
        const qsizetype from = at[i].end;
        const qsizetype to = i + 1 < at.size() ? at[i + 1].start : text.size();
        parsed.items << text.mid(from, to - from);
    }
    return parsed;
}

// Also serves parseMarkers() as a test for emptiness. The lead-in and connector go before the
// trimming, because removing them can bare a comma or dash at the edge.
QString cleanItem(const QString& item, bool capitalize) {
    QString out = item.trimmed();
    out.remove(itemLeadIn());
    out.remove(itemTrailingConnector());
    out = TextHelpers::trimChars(out, u" ,;—–-\n");
    if (out.endsWith(u'.')) {
        const QStringView head = QStringView(out).chopped(1);
        const bool innerStop = head.contains(u'.') || head.contains(u'!') || head.contains(u'?');
        // A single short sentence loses its full stop, "Call Sam." giving "Call Sam"; an item with
        // an inner stop or more than 12 words keeps it.
        if (!innerStop && TextHelpers::wordCount(out) <= 12) out.chop(1);
    }
    return capitalize ? TextHelpers::capitalisedIfLower(out) : out;
}

QString cleanIntro(const QString& intro, bool capitalize) {
    QString out = intro.trimmed();
    out.remove(introLeadingFillers());
    out.remove(introTrailingFillers());
    out = TextHelpers::trimChars(out, u" ,;—–-");
    if (out.isEmpty()) return out;
    const auto upper = [capitalize](const QString& s) {
        return capitalize ? TextHelpers::capitalisedIfLower(s) : s;
    };
    if (out.endsWith(u'?') || out.endsWith(u'!') || out.endsWith(u':')) return upper(out);
    if (out.endsWith(u'.')) out.chop(1);
    return upper(out) + u':';
}

// The first run of letters of the item, lower-cased.
QString firstWord(const QString& item) {
    const QString text = TextHelpers::trimBlanks(item).toLower();
    QString word;
    for (qsizetype i = 0; i < text.size();) {
        // Surrogate pairs are read as one code point, so a letter stored in two units does not
        // break the word.
        const bool pair = i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype n = pair ? 2 : 1;
        if (QChar::isLetter(cp)) {
            word += text.mid(i, n);
        } else if (!word.isEmpty()) {
            break;
        }
        i += n;
    }
    return word;
}

// True only if each item opens with its own ordinal or, from the second on, with a word such as
// "then": "First, open it" and "Then save" pass. One failing item keeps all the openers, since
// they may be part of the content.
bool orderedOpeners(const QStringList& items) {
    if (items.size() < 2) return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString word = firstWord(items[i]);
        const QString ordinal = i < 10 ? ordinals[static_cast<std::size_t>(i)].toString() : QString();
        bool passes = word == ordinal || word == ordinal + QStringLiteral("ly");
        if (!passes && i >= 1) passes = positionIn(followOnOpeners, word).has_value();
        if (!passes) return false;
    }
    return true;
}

struct ItemAndOutro {
    QString item;
    QString outro;
};

// Cuts at the first sentence break, dropping its stop: "Call Sam. Let me know" gives "Call Sam"
// and "Let me know". A first sentence over 12 words or a single word behind it, as in "Call Sam.
// Thanks", leaves the item whole.
ItemAndOutro splitOutro(const QString& item) {
    const QString text = item.trimmed();
    const QRegularExpressionMatch m = sentenceBeforeCapital().match(text);
    if (!m.hasMatch()) return {text, {}};
    const QString head = text.left(m.capturedStart());
    const QString tail = TextHelpers::trimBlanks(text.mid(m.capturedEnd()));
    if (TextHelpers::wordCount(head) <= 12 && TextHelpers::wordCount(tail) >= 2) return {head, tail};
    return {text, {}};
}

// The first unmarked line with text after the items closes the list; everything from there on is
// outro, even lines with markers. One bullet among numbers makes the whole list bulleted.
std::optional<Parsed> existingList(const QString& text) {
    QStringList before;
    QStringList items;
    QStringList after;
    bool allNumbered = true;
    for (const QString& line : text.split(u'\n')) {
        const QRegularExpressionMatch m =
            after.isEmpty() ? lineMarker().match(line) : QRegularExpressionMatch();
        if (m.hasMatch()) {
            items << line.mid(m.capturedEnd());
            if (!m.hasCaptured(1)) allNumbered = false;
        } else if (items.isEmpty()) {
            before << line;
        } else if (!after.isEmpty() || !TextHelpers::trimBlanks(line).isEmpty()) {
            // Blank lines between items do not end the list.
            after << line;
        }
    }
    if (items.size() < 2) return std::nullopt;
    Parsed parsed;
    parsed.kind = allNumbered ? Kind::numbered : Kind::bulleted;
    parsed.intro = before.join(u'\n');
    parsed.items = items;
    parsed.outro = after.join(u'\n').trimmed();
    return parsed;
}

std::optional<Parsed> parseMarkers(const QString& text) {
    const QList<Marker> all = markers(text);
    if (all.isEmpty()) return std::nullopt;

    QList<Marker> sequence;
    for (const Marker& marker : all) {
        if (marker.index) {
            // Only the number expected next extends the run, and a new 1 restarts it. In "first of
            // all, point one ... point two" the run begins again at "point one". Other numbers are
            // passed over and stay inside the item's text.
            if (*marker.index == sequence.size() + 1) {
                sequence << marker;
            } else if (*marker.index == 1) {
                sequence = {marker};
            }
        } else if (marker.isLast && sequence.size() >= 2) {
            sequence << marker;
            break;
        }
    }
    if (sequence.size() >= 2) {
        Parsed parsed = split(text, sequence, Kind::numbered);
        // A last marker with nothing behind it is forgiven if two items remain; any other empty
        // item rejects the run and leaves the spoken bullets to be tried.
        if (parsed.items.size() >= 3 && cleanItem(parsed.items.last(), false).isEmpty())
            parsed.items.removeLast();
        bool allClean = parsed.items.size() >= 2;
        for (qsizetype i = 0; allClean && i < parsed.items.size(); ++i)
            allClean = !cleanItem(parsed.items[i], false).isEmpty();
        if (allClean) return parsed;
    }

    QList<Marker> bullets;
    for (const Marker& marker : all)
        if (marker.isBullet) bullets << marker;
    if (bullets.isEmpty()) return std::nullopt;
    Parsed parsed = split(text, bullets, Kind::bulleted);
    parsed.explicitBullets = true;
    return parsed;
}

// The announced number is the proof: "three things: milk, eggs and bread" splits into three items
// and passes, while a different count or an item of more than eight words means ordinary prose.
std::optional<Parsed> parseCounted(const QString& text) {
    const QRegularExpressionMatch m = countedRegex().match(text.trimmed());
    if (!m.hasMatch() || !m.hasCaptured(u"intro") || !m.hasCaptured(u"n") || !m.hasCaptured(u"rest"))
        return std::nullopt;
    const std::optional<int> count = readCount(m.captured(u"n"), true);
    if (!count) return std::nullopt;

    QString rest = m.captured(u"rest");
    rest.replace(lastJoiningWord(), QStringLiteral(", "));
    QStringList items;
    for (const QString& part : rest.split(u',')) {
        const QString item = TextHelpers::trimBlanks(part);
        if (!item.isEmpty()) items << item;
    }
    if (items.size() != *count) return std::nullopt;
    for (const QString& item : items)
        if (TextHelpers::wordCount(item) > 8) return std::nullopt;

    Parsed parsed;
    const QString intro = m.captured(u"intro");
    parsed.kind = intro.toLower().contains(u"step") ? Kind::numbered : Kind::bulleted;
    // The pattern leaves the separator out of the intro; cleanIntro() keeps the colon put back
    // here.
    parsed.intro = intro + u':';
    parsed.items = items;
    if (m.hasCaptured(u"end")) {
        // A closing question loses its question mark: the sentence is rewritten as a statement.
        const QString closing = TextHelpers::trimChars(m.captured(u"end"), u".?! ");
        if (!closing.isEmpty()) parsed.outro = closing + u'.';
    }
    return parsed;
}

// Written lines come first because "1. " also reads as a spoken marker, and that reader would draw
// the text below the list into the last item.
std::optional<Parsed> findList(const QString& text) {
    if (auto parsed = existingList(text)) return parsed;
    if (auto parsed = parseMarkers(text)) return parsed;
    return parseCounted(text);
}

} // namespace

// Counts items before cleaning, so apply() may write fewer lines.
Detection detect(const QString& text) {
    const std::optional<Parsed> parsed = findList(text);
    if (!parsed) return {};
    return {parsed->kind, static_cast<int>(parsed->items.size())};
}

QString apply(const QString& text, const QString& bullet, bool capitalize) {
    const std::optional<Parsed> parsed = findList(text);
    if (!parsed) return text;
    const qsizetype itemCount = parsed->items.size();
    // One item is a list only when the speaker said "bullet"; otherwise the text goes back
    // unchanged.
    const bool singleBullet = parsed->kind == Kind::bulleted && parsed->explicitBullets && itemCount == 1;
    if (itemCount <= 1 && !singleBullet) return text;

    QStringList lines;
    if (const QString intro = cleanIntro(parsed->intro, capitalize); !intro.isEmpty()) lines << intro;
    QString closing = parsed->outro.trimmed();

    QStringList items = parsed->items;
    // Each line gets its number anyway, so "1. First, open it" would say the order twice.
    if (parsed->kind == Kind::numbered && orderedOpeners(items))
        for (QString& item : items)
            item = TextHelpers::trimBlanks(item).remove(itemOpener());

    int number = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString item = items[i];
        // An outro found by the reader stands; only without one is the last item searched for a
        // closing sentence.
        if (i == items.size() - 1 && closing.isEmpty()) {
            ItemAndOutro cut = splitOutro(item);
            item = cut.item;
            closing = cut.outro;
        }
        const QString cleaned = cleanItem(item, capitalize);
        // Skipped before the number is raised, so the numbering has no gaps.
        if (cleaned.isEmpty()) continue;
        if (parsed->kind == Kind::numbered)
            lines << QString::number(++number) + QStringLiteral(". ") + cleaned;
        else
            lines << bullet + cleaned;
    }

    QString out = lines.join(u'\n');
    if (!closing.isEmpty())
        out += QStringLiteral("\n\n") + (capitalize ? TextHelpers::capitalisedIfLower(closing) : closing);
    return out;
}

// Gives a dash to the AI, Markdown and terminal apps and to browsers whose title matches an AI
// site, and a dot elsewhere. Both signs bring their own space, because apply() puts them straight
// before the item.
QString bullet(const QString& bundleID, const QString& windowTitle) {
    static const QString dash = QStringLiteral("- ");
    static const QString dot = QStringLiteral("• ");
    if (PromptMode::aiApps().contains(bundleID)) return dash;
    const bool terminal = PromptMode::terminals().contains(bundleID);
    if (PromptMode::browsers().contains(bundleID) && PromptMode::aiSites().match(windowTitle).hasMatch())
        return dash;
    if (terminal && PromptMode::aiAgents().match(windowTitle).hasMatch()) return dash;
    if (markdownApps().contains(bundleID) || terminal) return dash;
    return dot;
}

} // namespace talvoren::ListFormat
