/*
 * Turns caption text into a small summary for display. The text is split into lower-case words,
 * which drive the filler count, the correction flag and the question check, while list detection,
 * sentence counting and language detection read the original text. A list shape wins over question
 * and sentence shapes. The language step comes last and needs at least four words, so shorter
 * captions return with the language unset.
 */
#include "indicator/CaptionInsight.h"

#include "cleanup/ListFormat.h"
#include "settings/AppSettings.h"
#include "speech/LanguageID.h"

namespace talvoren {

namespace {

const QSet<QString>& questionStarters() {
    static const QSet<QString> words{"what", "why",   "how",   "who",    "when", "where", "which",
                                     "can",  "could", "would", "should", "is",   "are",   "do",
                                     "does", "did",   "will",  "have",   "has"};
    return words;
}

// Letters, marks and apostrophes build a word and anything else ends it, so "don't" stays whole,
// "uh-huh" gives "uh" and "huh", and digits vanish.
QStringList wordsOf(const QString& text) {
    QStringList words;
    QString current;
    for (const QChar c : text.toLower()) {
        if (c.isLetter() || c.isMark() || c == QLatin1Char('\'')) {
            current += c;
        } else if (!current.isEmpty()) {
            words << current;
            current.clear();
        }
    }
    // The last word has no separator after it to push it.
    if (!current.isEmpty()) words << current;
    return words;
}

// Trims white space other than line breaks.
QString trimmedKeepingBreaks(const QString& text) {
    auto strip = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text.at(start)))
        ++start;
    while (end > start && strip(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString beforeParenthesis(const QString& name) {
    const qsizetype cut = name.indexOf(QStringLiteral(" ("));
    return cut < 0 ? name : name.left(cut);
}

} // namespace

const QSet<QString>& CaptionInsight::fillerWords() {
    static const QSet<QString> words{"um", "umm", "uh", "uhh", "er", "erm", "ah", "hmm", "mm"};
    return words;
}

const QStringList& CaptionInsight::correctionPhrases() {
    static const QStringList phrases{"no wait",   "wait no",       "i mean",          "scratch that",
                                     "or rather", "sorry i meant", "let me rephrase", "actually no"};
    return phrases;
}

CaptionInsight CaptionInsight::of(const QString& text) {
    // Short captions never reach the language step, so they need no settings at all.
    if (wordsOf(text).size() < 4) return of(text, Languages{});
    const AppSettings& settings = AppSettings::shared();
    return of(text, Languages{settings.spokenLanguages(), settings.outputLanguage(), nullptr});
}

CaptionInsight CaptionInsight::of(const QString& text, const Languages& languages) {
    const QStringList words = wordsOf(text);
    CaptionInsight insight;
    // Text without letters, such as "123", keeps the empty structure.
    if (words.isEmpty()) return insight;

    for (const QString& word : words)
        if (fillerWords().contains(word)) ++insight.fillers;

    // Spaces at both ends make phrases match whole words only: " i mean " is not found in "i meant
    // it". Punctuation is already gone, so "No, wait" still matches "no wait".
    const QString joined = QLatin1Char(' ') + words.join(QLatin1Char(' ')) + QLatin1Char(' ');
    for (const QString& phrase : correctionPhrases())
        if (joined.contains(QLatin1Char(' ') + phrase + QLatin1Char(' '))) insight.correction = true;

    const ListFormat::Detection list = ListFormat::detect(text);
    if (list.kind == ListFormat::Kind::numbered) {
        insight.structure = QStringLiteral("Numbered list · %1").arg(list.count);
        insight.isList = true;
    } else if (list.kind == ListFormat::Kind::bulleted) {
        insight.structure = list.count == 1 ? QStringLiteral("Bullet points")
                                            : QStringLiteral("Bullet points · %1").arg(list.count);
        insight.isList = true;
    } else {
        // Leading fillers, "so" and "okay" are skipped, so "um, so what now" is judged by "what".
        QString firstContent;
        for (const QString& word : words) {
            if (fillerWords().contains(word) || word == QLatin1String("so") || word == QLatin1String("okay"))
                continue;
            firstContent = word;
            break;
        }
        int sentences = 0;
        QString piece;
        auto countPiece = [&] {
            // Blank pieces do not count, so "Wait... what" is two sentences, not four.
            if (!trimmedKeepingBreaks(piece).isEmpty()) ++sentences;
            piece.clear();
        };
        for (const QChar c : text) {
            if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?'))
                countPiece();
            else
                piece += c;
        }
        // Counts the words after the last mark, a sentence still being spoken.
        countPiece();
        // Tested before the count, so "It rained. Is it over?" is a question rather than two
        // sentences.
        if (trimmedKeepingBreaks(text).endsWith(QLatin1Char('?')) ||
            questionStarters().contains(firstContent))
            insight.structure = QStringLiteral("Question");
        else if (sentences < 2)
            insight.structure = QStringLiteral("Sentence");
        else
            insight.structure = QStringLiteral("%1 sentences").arg(sentences);
    }

    // Keep this limit equal to the one in the one-argument overload, which passes empty languages
    // below it; lowering it here alone would run detection without the user's settings.
    if (words.size() < 4) return insight;
    const LanguageRecognizer& recognizer =
        languages.recognizer ? *languages.recognizer : LanguageRecognizers::system();
    const std::optional<LanguageID::Detection> detected =
        LanguageID::detect(text, std::nullopt, languages.spoken, recognizer);
    if (!detected) return insight;
    // Cut so that an output such as "English (US)" compares equal to a detected "English" and
    // shows no arrow.
    const QString output = beforeParenthesis(languages.output);
    const QString name = detected->name();
    if (!output.isEmpty() && output != name)
        insight.language = name + QStringLiteral(" → ") + output;
    else if (detected->code != QLatin1String("en") || detected->hinglish)
        insight.language = name;
    // Plain English with no differing output leaves the language unset.
    return insight;
}

} // namespace talvoren
