/*
 * Corrects grammar by passing one text through five stages of regular-expression rules: phrase
 * replacements, pronouns, verb forms, stative verbs and question order. A RuleChain carries the
 * text, so each stage works on what the one before it left, and several rules rely on that order.
 * Simple stages hand a list of rules to the chain; those that must compute their replacement call
 * replaceEach() with a callback and store the result with update(). The rule lists and word tables
 * are built on first use and then only read.
 */
#include "cleanup/SpokenEnglish.h"

#include "cleanup/TextRewrite.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <vector>

namespace talvoren::SpokenEnglish {

namespace {

using TextRewrite::Case;

using TextRewrite::gated;
using TextRewrite::Rule;
using TextRewrite::RuleChain;

// The entries of `needs` are lower-case pieces of text, and each match of the pattern contains at
// least one of them, as "depend" stands in both "depend of" and "depends of". Keep this true when
// adding an alternative to a pattern, or the new wording may be skipped before the pattern is
// tried.
Rule rule(QStringView pattern, QStringView replacement, QStringList needs = {},
          Case sensitivity = Case::insensitive) {
    return TextRewrite::rule(pattern, replacement, sensitivity, std::move(needs));
}

// A pattern that starts with a Unicode class such as \d leaves the engine no first character to look for,
// so it tries every position; where a rule starts with digits, the ASCII digits are spelt out first.
const std::vector<Rule>& replacements() {
    // The rules run from top to bottom on the changing text, so a later one can finish the work of
    // an earlier one. "reach to office" first becomes "reach to the office", and the rule after it
    // then drops the "to", giving "reach the office". The plural rule looks behind for "a", so "a
    // five book series" stays while "five book" becomes "five books".
    static const std::vector<Rule> rules{
        rule(uR"(\b(discuss|discussed|discussing|discusses)\s+about\b)", u"$1", {"discuss"}),
        rule(uR"(\brevert\s+back\b)", u"reply", {"revert"}),
        rule(uR"(\bvery\s+much\s+(excited|happy|interested|sorry|thankful|grateful|pleased|worried|tired)\b)",
             u"very $1", {"much"}),
        rule(uR"(\b(I|we|he|she|they)\s+(?:have|has)\s+done\s+(?:my|our|his|her|their)\s+graduation\b)",
             u"$1 graduated", {"graduation"}),
        rule(uR"(\btoday\s+(morning|afternoon|evening)\b)", u"this $1", {"today"}),
        rule(uR"(\btoday\s+night\b)", u"tonight", {"today"}),
        rule(uR"(\byesterday\s+night\b)", u"last night", {"yesterday"}),
        rule(
            uR"(\bsince\s+((?:one|two|three|four|five|six|seven|eight|nine|ten|a few|many|several|\d+)\s+(?:minutes?|hours?|days?|weeks?|months?|years?))\b)",
            u"for $1", {"since"}),
        rule(uR"(\b(reach|reached|reaching|go|going|went|come|coming|came)\s+(to\s+)?office\b)",
             u"$1 $2the office", {"office"}),
        rule(uR"(\b(reach|reached|reaching|reaches)\s+to\s+(?=the\b|[A-Z]))", u"$1 ", {"reach"}),
        rule(uR"(\bmarried\s+with\b)", u"married to", {"married"}),
        rule(uR"(\bdepends?\s+of\b)", u"depends on", {"depend"}),
        rule(uR"(\bgood\s+in\s+(maths|math|english|science|sports|cooking|coding|drawing|singing)\b)",
             u"good at $1", {"good"}),
        rule(uR"(\b(should|could|would|must|might)\s+of\b)", u"$1 have",
             {"should", "could", "would", "must", "might"}),
        rule(uR"(\byour\s+welcome\b)", u"you're welcome", {"welcome"}),
        rule(uR"(\btheir\s+(going|gonna|coming|doing|getting|looking|trying)\b)", u"they're $1", {"their"}),
        rule(uR"(\bthere\s+(gonna|doing|getting|looking|trying)\b)", u"they're $1", {"there"}),
        rule(uR"(\bthere\s+going\s+(?!to\s+be\b))", u"they're going ", {"there"}),
        rule(
            uR"(\b(faster|slower|bigger|smaller|better|worse|cheaper|easier|harder|higher|lower|longer|shorter|older|younger|more|less|rather|larger|quicker|greater|smarter|stronger|cleaner|simpler|safer|nicer)\s+then\b)",
            u"$1 than", {"then"}),
        rule(uR"(\bloose\s+(your|my|his|her|their|our|the|it|weight|money|time|track|touch|sleep)\b)",
             u"lose $1", {"loose"}),
        rule(
            uR"(\b(send|share|forward|check|review|open|update|edit|read|attach|sign)(\s+(?:me|us|him|her|them))?\s+the\s+dock\b)",
            u"$1$2 the doc", {"dock"}),
        rule(uR"(\b(will|would|can|could|may|might|does|did|won't|doesn't|didn't)\s+effect\s+(?!change))",
             u"$1 affect ", {"effect"}),
        gated(rule(uR"(\b(grab|grabbing|eat|ate|eating)\s+launch\b)", u"$1 lunch", {"launch"}),
              uR"(launch\b)", Case::insensitive),
        rule(uR"(\blaunch\s+break\b)", u"lunch break", {"launch"}),
        rule(uR"(\bbetween\s+you\s+and\s+I\b)", u"between you and me", {"between"}),
        rule(uR"(\b(will|won't|would|should|may|might|shall)\s+(not\s+)?able\s+to\b)", u"$1 $2be able to",
             {"able"}),
        rule(uR"(\bweather\s+(we|I|you|they|he|she|or not|to)\b)", u"whether $1", {"weather"}),
        rule(
            uR"(\bit's\s+(own|tail|name|colou?r|size|price|value|purpose|owner|battery|screen|logo|title)\b)",
            u"its $1", {"it's"}),
        rule(
            uR"((?<!\ba\s)\b(two|three|four|five|six|seven|eight|nine|ten|many|several|multiple|few|[0-9]\d*|(?=[^\x00-\x7f])\d+)\s+(report|thing|phone|issue|file|email|bug|task|item|ticket|document|slide|idea|question|meeting|change|update|laptop|request|customer|client|friend|book)\b(?!s))",
            u"$1 $2s", {"report", "thing",  "phone",    "issue",    "file",   "email",    "bug",     "task",
                        "item",   "ticket", "document", "slide",    "idea",   "question", "meeting", "change",
                        "update", "laptop", "request",  "customer", "client", "friend",   "book"}),
        rule(uR"(\b(?:a|an)\s+(information|advice|furniture|equipment|luggage|baggage|homework)\b)", u"$1",
             {"information", "advice", "furniture", "equipment", "luggage", "baggage", "homework"}),
        rule(uR"(\b(?:a|an)\s+feedback\b(?!\s+(?:form|loop|session|call|meeting|survey)))", u"feedback",
             {"feedback"}),
    };
    return rules;
}

// A replacement that starts lower-case takes the capital of the text it replaces, so a rule firing at
// the start of a sentence keeps the sentence capitalised.
void replaceKeepingCase(const Rule& r, RuleChain& chain) {
    if (!chain.admits(r)) return;
    chain.update(TextRewrite::replaceEach(chain.text(), r.pattern, [&r](const QRegularExpressionMatch& m) {
        QString out = TextRewrite::expand(m, r.replacement);
        // "Today night" yields "tonight", which is raised to "Tonight". A replacement that opens
        // with $1 brings the original capital along and needs no change.
        if (TextRewrite::beginsUpper(m.capturedView(0)) && TextRewrite::beginsLower(out))
            out = TextRewrite::upperFirst(out);
        return std::optional<QString>(out);
    }));
}

// The result is lower-case except for "I". A word outside the table comes back lower-cased, and
// "i" needs its own case because the pair pattern accepts it as the second pronoun in either case.
QString subjectPronoun(const QString& objectForm) {
    static const QHash<QString, QString> table{
        {"me", "I"}, {"him", "he"}, {"her", "she"}, {"them", "they"}, {"us", "we"}};
    const QString lower = objectForm.toLower();
    if (const auto it = table.constFind(lower); it != table.constEnd()) return *it;
    return lower == u"i" ? QStringLiteral("I") : lower;
}

void pronounCase(RuleChain& chain) {
    static const std::vector<Rule> lets{
        rule(uR"((^|[.!?]\s+|\n)([Ll])ets\b(?=\s+[a-z]))", u"$1$2et's", {"lets"}, Case::sensitive),
        rule(
            uR"((^|[.!?]\s+|\bso\s+|\bokay,?\s+)lets\s+(?=(?:go|meet|do|start|try|see|talk|get|grab|have|make|take|move|plan|keep|wait|check|discuss|finish|ship)\b))",
            u"$1let's ", {"lets"}),
        rule(uR"((^|[.!?]\s+|\n)Myself\s+([A-Z][\w-]+)\b)", u"$1I'm $2", {"myself"}, Case::sensitive),
    };
    // The full patterns below have no first character to search for; each match holds its gate, which has.
    static const Rule pair =
        gated(rule(uR"((^|[.!?]\s+|\n)(Me|Him|Her|Them|Us)\s+and\s+(me|him|her|them|us|I)\b)", u""),
              uR"(\band\s+(?:me|him|her|them|us|i)\b)", Case::insensitive);
    // The three possessive patterns are case-sensitive and want a lower-case second word, so this
    // gate can be case-sensitive as well and still be found in each of their matches.
    static constexpr QStringView possessiveGate = uR"(\band\s+(?:his|her|their|my)\b)";
    static const std::vector<Rule> possessive{
        gated(
            rule(uR"((^|[.!?]\s+|\n)Him\s+and\s+(his|her|their|my)\b)", u"$1He and $2", {}, Case::sensitive),
            possessiveGate, Case::sensitive),
        gated(
            rule(uR"((^|[.!?]\s+|\n)Her\s+and\s+(his|her|their|my)\b)", u"$1She and $2", {}, Case::sensitive),
            possessiveGate, Case::sensitive),
        gated(rule(uR"((^|[.!?]\s+|\n)Them\s+and\s+(his|her|their|my)\b)", u"$1They and $2", {},
                   Case::sensitive),
              possessiveGate, Case::sensitive),
    };

    chain.apply(lets);
    // This rule bypasses chain.apply() because its replacement is computed, so it has to ask
    // admits() itself. Its own replacement text is empty and unused.
    if (chain.admits(pair)) {
        chain.update(
            TextRewrite::replaceEach(chain.text(), pair.pattern, [](const QRegularExpressionMatch& m) {
                QString first = subjectPronoun(m.captured(2));
                QString second = subjectPronoun(m.captured(3));
                // Courtesy order: "I" goes last.
                if (first == u"I") std::swap(first, second);
                return std::optional<QString>(m.captured(1) + TextRewrite::upperFirst(first) +
                                              QStringLiteral(" and ") + second);
            }));
    }
    chain.apply(possessive);
}

// `verbGroup` is the number of the capture that holds the verb, which depends on how many groups
// the head of the pattern opens. `forms` must be the same table the pattern was built from, and it
// points to a function-local static, so it stays valid for as long as the rules do.
struct VerbRule {
    QRegularExpression pattern;
    int verbGroup;
    const QHash<QString, QString>* forms;
};

const QHash<QString, QString>& pastToBase() {
    // The keys serve both as pattern alternatives and for lookup, so a new entry extends both at
    // once. They must be lower-case, because the matched verb is lower-cased before the lookup.
    static const QHash<QString, QString> table{
        {"went", "go"},
        {"came", "come"},
        {"saw", "see"},
        {"did", "do"},
        {"ate", "eat"},
        {"took", "take"},
        {"gave", "give"},
        {"told", "tell"},
        {"wrote", "write"},
        {"bought", "buy"},
        {"brought", "bring"},
        {"got", "get"},
        {"made", "make"},
        {"sent", "send"},
        {"said", "say"},
        {"knew", "know"},
        {"thought", "think"},
        {"met", "meet"},
        {"left", "leave"},
        {"forgot", "forget"},
        {"spoke", "speak"},
        {"began", "begin"},
        {"called", "call"},
        {"finished", "finish"},
        {"asked", "ask"},
        {"worked", "work"},
        {"wanted", "want"},
        {"started", "start"},
        {"completed", "complete"},
        {"checked", "check"},
        {"reached", "reach"},
        {"joined", "join"},
        {"attended", "attend"},
        {"submitted", "submit"},
        {"received", "receive"},
        {"replied", "reply"},
        {"shared", "share"},
        {"reviewed", "review"},
        {"updated", "update"},
        {"fixed", "fix"},
        {"tried", "try"},
        {"talked", "talk"},
        {"planned", "plan"},
        {"booked", "book"},
        {"informed", "inform"},
        {"mentioned", "mention"},
        {"uploaded", "upload"},
        {"deployed", "deploy"},
        {"tested", "test"},
    };
    return table;
}

const QHash<QString, QString>& pastToParticiple() {
    // Here the past and the participle differ in each entry. A verb such as "bought", where both
    // are the same word, needs none, as "have bought" is already right.
    static const QHash<QString, QString> table{
        {"went", "gone"},    {"came", "come"},   {"saw", "seen"},         {"did", "done"},
        {"ate", "eaten"},    {"took", "taken"},  {"gave", "given"},       {"wrote", "written"},
        {"spoke", "spoken"}, {"began", "begun"}, {"forgot", "forgotten"}, {"knew", "known"},
        {"drove", "driven"},
    };
    return table;
}

QRegularExpression verbPattern(QStringView head, const QHash<QString, QString>& forms) {
    // `head` ends with an open parenthesis that is closed here after the keys. The keys go in
    // unescaped, so they must be plain letters. Their order in the hash does not matter, because
    // the final \b makes an alternative fit the whole word or fail.
    const QStringList keys = forms.keys();
    return TextRewrite::fixed(QString(head.toString() + keys.join(u'|') + QStringLiteral(R"()\b)")),
                              Case::insensitive);
}

void verbForms(RuleChain& chain) {
    // The three rules turn "didn't went" into "didn't go", "did you went" into "did you go" and
    // "have went" into "have gone". The second needs verb group 3 because the pronoun takes group
    // 2.
    static const std::vector<VerbRule> rules{
        {verbPattern(
             uR"(\b(didn't|did not|doesn't|does not|don't|do not|can't|cannot|can not|couldn't|won't|will|shall|should|would|must|can|could|may|might)\s+()",
             pastToBase()),
         2, &pastToBase()},
        {verbPattern(uR"(\b(did|does|do)\s+(you|he|she|they|we|I|it)\s+()", pastToBase()), 3, &pastToBase()},
        {verbPattern(uR"(\b(have|has|had|haven't|hasn't|hadn't|I've|you've|we've|they've)\s+()",
                     pastToParticiple()),
         2, &pastToParticiple()},
    };
    for (const VerbRule& r : rules) {
        chain.update(
            TextRewrite::replaceEach(chain.text(), r.pattern, [&r](const QRegularExpressionMatch& m) {
                const auto it = r.forms->constFind(m.captured(r.verbGroup).toLower());
                if (it == r.forms->constEnd()) return std::optional<QString>();
                QString whole = m.captured(0);
                whole.replace(m.capturedStart(r.verbGroup) - m.capturedStart(0),
                              m.capturedLength(r.verbGroup), *it);
                return std::optional<QString>(whole);
            }));
    }
}

std::vector<Rule> stativeRules() {
    struct Stative {
        const char16_t* progressive;
        const char16_t* base;
        const char16_t* third;
    };
    static constexpr std::array<Stative, 5> table{{
        {u"knowing", u"know", u"knows"},
        {u"understanding", u"understand", u"understands"},
        {u"believing", u"believe", u"believes"},
        {u"owning", u"own", u"owns"},
        {u"belonging", u"belong", u"belongs"},
    }};
    // Each of the three subject heads opens exactly one capturing group. The replacements below
    // count on it: $1 is the subject and $2 and $3 belong to the part appended.
    const QString firstPerson = QStringLiteral(R"(\b(I)\s+am\s+)");
    const QString plural = QStringLiteral(R"(\b(we|you|they)\s+are\s+)");
    // Rules with this head are case-sensitive, because [A-Z][a-z]+ would otherwise accept any word
    // as a name. That alternative also catches "He" or "She" at the start of a sentence.
    const QString third = QStringLiteral(R"(\b(he|she|it|this|that|my \w+|[A-Z][a-z]+)\s+is\s+)");

    std::vector<Rule> rules;
    for (const Stative& s : table) {
        const QString p = QString::fromUtf16(s.progressive) + QStringLiteral(R"(\b)");
        const QStringList needs{QString::fromUtf16(s.progressive)};
        rules.push_back(
            rule(QString(firstPerson + p), QStringLiteral("$1 ") + QString::fromUtf16(s.base), needs));
        rules.push_back(rule(QString(plural + p), QStringLiteral("$1 ") + QString::fromUtf16(s.base), needs));
        rules.push_back(rule(QString(third + p), QStringLiteral("$1 ") + QString::fromUtf16(s.third), needs,
                             Case::sensitive));
    }

    const QString owned = QStringLiteral(
        R"(having\s+(?=(?:a |an |two |three |four |one |no )?(?:brothers?|sisters?|siblings|kids|children|sons?|daughters?|car|bike|laptop|fever|cold|headache|cough|doubt|doubts)\b))");
    rules.push_back(rule(QString(firstPerson + owned), u"$1 have ", {"having"}));
    rules.push_back(rule(QString(plural + owned), u"$1 have ", {"having"}));
    rules.push_back(rule(QString(third + owned), u"$1 has ", {"having"}, Case::sensitive));

    const QString since = QStringLiteral(
        R"((\w+ing)\b([^.!?]{0,40}?\bsince\s+(?:\d|morning|yesterday|last\b|this\b|monday|tuesday|wednesday|thursday|friday|saturday|sunday|january|february|march|april|may|june|july|august|september|october|november|december|childhood|school|college|then\b)))");
    rules.push_back(rule(QString(firstPerson + since), u"$1 have been $2$3", {"since"}));
    rules.push_back(rule(QString(plural + since), u"$1 have been $2$3", {"since"}));
    rules.push_back(rule(QString(third + since), u"$1 has been $2$3", {"since"}, Case::sensitive));
    return rules;
}

void statives(RuleChain& chain) {
    static const std::vector<Rule> rules = stativeRules();
    chain.apply(rules);
}

void questionOrder(RuleChain& chain) {
    static const std::vector<Rule> rules{
        gated(
            rule(
                uR"((^|[.!?]\s+|\n)(What|Where|When|Why|How|Who)\s+(you|he|she|they|we)\s+(didn't|don't|doesn't|can't|won't|haven't|hasn't|aren't|isn't|did|do|does|can|will|are|is|were|was|have|has)\b)",
                u"$1$2 $4 $3"),
            uR"(\b(?:what|where|when|why|how|who)\s+(?:you|he|she|they|we)\s)", Case::insensitive),
        gated(
            rule(
                uR"((^|[.!?]\s+|\n)(What|Where|When|Why|How)\s+you\s+(want|need|think|mean|like|say|know|have|prefer)\b)",
                u"$1$2 do you $3"),
            uR"(\b(?:what|where|when|why|how)\s+you\s)", Case::insensitive),
    };
    chain.apply(rules);
}

} // namespace

QString fix(const QString& input) {
    RuleChain chain(input);
    // Question order comes last because it separates words the earlier stages need side by side.
    // "Why you didn't went" becomes "Why you didn't go" and then "Why didn't you go"; with the
    // order reversed, "didn't" and "went" would no longer be neighbours and the verb would stay.
    for (const Rule& r : replacements())
        replaceKeepingCase(r, chain);
    pronounCase(chain);
    verbForms(chain);
    statives(chain);
    questionOrder(chain);
    return chain.text();
}

} // namespace talvoren::SpokenEnglish
