/*
 * Holds the fixed language tables behind the choice of spoken and written languages, and the small
 * rules that derive choices from them. Spoken languages are keyed by code, written ones by their
 * English name, and a separate map from written name to code ties the two together. quick() uses
 * that map to turn the codes a user speaks into a short list of written names, and next() steps
 * through this list in a circle. Two further code sets mark groups of languages, one of which
 * decides whether a user's languages suit Indic speech. The tables are built on first use and stay
 * constant afterwards, so the results depend on the arguments alone.
 */
#include "settings/Languages.h"


namespace talvoren::Languages {

// The table is a function-local static: built once, on the first call, with initialization that
// C++ makes safe across threads. Callers get a reference that stays valid for the rest of the run,
// so they need not copy it. Codes and names are each unique here, which lets spokenByCode() and
// spokenByName() stop at the first match.
const QList<SpokenLanguage>& spoken() {
    // Picker order: automatic detection, English, South Asian languages, then the rest
    // alphabetically by English name.
    static const QList<SpokenLanguage> table{
        {QStringLiteral(""), QStringLiteral("Detect automatically")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("bn"), QStringLiteral("Bengali")},
        {QStringLiteral("mr"), QStringLiteral("Marathi")},
        {QStringLiteral("ta"), QStringLiteral("Tamil")},
        {QStringLiteral("te"), QStringLiteral("Telugu")},
        {QStringLiteral("gu"), QStringLiteral("Gujarati")},
        {QStringLiteral("kn"), QStringLiteral("Kannada")},
        {QStringLiteral("ml"), QStringLiteral("Malayalam")},
        {QStringLiteral("pa"), QStringLiteral("Punjabi")},
        {QStringLiteral("ur"), QStringLiteral("Urdu")},
        {QStringLiteral("ne"), QStringLiteral("Nepali")},
        {QStringLiteral("si"), QStringLiteral("Sinhala")},
        {QStringLiteral("as"), QStringLiteral("Assamese")},
        {QStringLiteral("sa"), QStringLiteral("Sanskrit")},
        {QStringLiteral("sd"), QStringLiteral("Sindhi")},
        {QStringLiteral("af"), QStringLiteral("Afrikaans")},
        {QStringLiteral("sq"), QStringLiteral("Albanian")},
        {QStringLiteral("am"), QStringLiteral("Amharic")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
        {QStringLiteral("hy"), QStringLiteral("Armenian")},
        {QStringLiteral("az"), QStringLiteral("Azerbaijani")},
        {QStringLiteral("ba"), QStringLiteral("Bashkir")},
        {QStringLiteral("eu"), QStringLiteral("Basque")},
        {QStringLiteral("be"), QStringLiteral("Belarusian")},
        {QStringLiteral("bs"), QStringLiteral("Bosnian")},
        {QStringLiteral("br"), QStringLiteral("Breton")},
        {QStringLiteral("bg"), QStringLiteral("Bulgarian")},
        {QStringLiteral("yue"), QStringLiteral("Cantonese")},
        {QStringLiteral("ca"), QStringLiteral("Catalan")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("hr"), QStringLiteral("Croatian")},
        {QStringLiteral("cs"), QStringLiteral("Czech")},
        {QStringLiteral("da"), QStringLiteral("Danish")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("et"), QStringLiteral("Estonian")},
        {QStringLiteral("fo"), QStringLiteral("Faroese")},
        {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("gl"), QStringLiteral("Galician")},
        {QStringLiteral("ka"), QStringLiteral("Georgian")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("el"), QStringLiteral("Greek")},
        {QStringLiteral("ht"), QStringLiteral("Haitian Creole")},
        {QStringLiteral("ha"), QStringLiteral("Hausa")},
        {QStringLiteral("haw"), QStringLiteral("Hawaiian")},
        {QStringLiteral("he"), QStringLiteral("Hebrew")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian")},
        {QStringLiteral("is"), QStringLiteral("Icelandic")},
        {QStringLiteral("id"), QStringLiteral("Indonesian")},
        {QStringLiteral("ga"), QStringLiteral("Irish")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("jw"), QStringLiteral("Javanese")},
        {QStringLiteral("kk"), QStringLiteral("Kazakh")},
        {QStringLiteral("km"), QStringLiteral("Khmer")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},
        {QStringLiteral("lo"), QStringLiteral("Lao")},
        {QStringLiteral("la"), QStringLiteral("Latin")},
        {QStringLiteral("lv"), QStringLiteral("Latvian")},
        {QStringLiteral("ln"), QStringLiteral("Lingala")},
        {QStringLiteral("lt"), QStringLiteral("Lithuanian")},
        {QStringLiteral("lb"), QStringLiteral("Luxembourgish")},
        {QStringLiteral("mk"), QStringLiteral("Macedonian")},
        {QStringLiteral("mg"), QStringLiteral("Malagasy")},
        {QStringLiteral("ms"), QStringLiteral("Malay")},
        {QStringLiteral("mt"), QStringLiteral("Maltese")},
        {QStringLiteral("mi"), QStringLiteral("Maori")},
        {QStringLiteral("mn"), QStringLiteral("Mongolian")},
        {QStringLiteral("my"), QStringLiteral("Myanmar (Burmese)")},
        {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("nn"), QStringLiteral("Norwegian Nynorsk")},
        {QStringLiteral("oc"), QStringLiteral("Occitan")},
        {QStringLiteral("ps"), QStringLiteral("Pashto")},
        {QStringLiteral("fa"), QStringLiteral("Persian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("ro"), QStringLiteral("Romanian")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("sr"), QStringLiteral("Serbian")},
        {QStringLiteral("sn"), QStringLiteral("Shona")},
        {QStringLiteral("sk"), QStringLiteral("Slovak")},
        {QStringLiteral("sl"), QStringLiteral("Slovenian")},
        {QStringLiteral("so"), QStringLiteral("Somali")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("su"), QStringLiteral("Sundanese")},
        {QStringLiteral("sw"), QStringLiteral("Swahili")},
        {QStringLiteral("sv"), QStringLiteral("Swedish")},
        {QStringLiteral("tl"), QStringLiteral("Tagalog")},
        {QStringLiteral("tg"), QStringLiteral("Tajik")},
        {QStringLiteral("tt"), QStringLiteral("Tatar")},
        {QStringLiteral("th"), QStringLiteral("Thai")},
        {QStringLiteral("bo"), QStringLiteral("Tibetan")},
        {QStringLiteral("tr"), QStringLiteral("Turkish")},
        {QStringLiteral("tk"), QStringLiteral("Turkmen")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
        {QStringLiteral("uz"), QStringLiteral("Uzbek")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamese")},
        {QStringLiteral("cy"), QStringLiteral("Welsh")},
        {QStringLiteral("yi"), QStringLiteral("Yiddish")},
        {QStringLiteral("yo"), QStringLiteral("Yoruba")},
        {QStringLiteral("zu"), QStringLiteral("Zulu")},
    };
    return table;
}

// Compares codes exactly, case included, and hands back a copy of the entry. A code outside the
// table gives nullopt even if another table here knows it: "or" is in indian() and indicSpeech()
// but has no entry in spoken().
std::optional<SpokenLanguage> spokenByCode(const QString& code) {
    for (const SpokenLanguage& language : spoken())
        if (language.code == code) return language;
    return std::nullopt;
}

// The inverse lookup, by the exact English name of the spoken table. Written names are not
// interchangeable with these: "Chinese" is found and gives "zh", while "Chinese (Simplified)" from
// written() gives nullopt.
std::optional<SpokenLanguage> spokenByName(const QString& name) {
    for (const SpokenLanguage& language : spoken())
        if (language.name == name) return language;
    return std::nullopt;
}

// The order matters beyond display: where two names share a code, quick() offers the one that
// stands first here. Moving "Chinese (Traditional)" above "Chinese (Simplified)" would change what
// a speaker of "zh" is offered. A name added here needs a row in writtenCodes() before quick() can
// reach it from a spoken code.
const QStringList& written() {
    static const QStringList table{
        QString(),
        QStringLiteral("English"),
        QStringLiteral("Hindi"),
        QStringLiteral("Hinglish (Hindi in Latin letters)"),
        QStringLiteral("Bengali"),
        QStringLiteral("Marathi"),
        QStringLiteral("Tamil"),
        QStringLiteral("Telugu"),
        QStringLiteral("Gujarati"),
        QStringLiteral("Kannada"),
        QStringLiteral("Malayalam"),
        QStringLiteral("Punjabi"),
        QStringLiteral("Urdu"),
        QStringLiteral("Nepali"),
        QStringLiteral("Arabic"),
        QStringLiteral("Chinese (Simplified)"),
        QStringLiteral("Chinese (Traditional)"),
        QStringLiteral("Czech"),
        QStringLiteral("Danish"),
        QStringLiteral("Dutch"),
        QStringLiteral("Finnish"),
        QStringLiteral("French"),
        QStringLiteral("German"),
        QStringLiteral("Greek"),
        QStringLiteral("Hebrew"),
        QStringLiteral("Hungarian"),
        QStringLiteral("Indonesian"),
        QStringLiteral("Italian"),
        QStringLiteral("Japanese"),
        QStringLiteral("Korean"),
        QStringLiteral("Malay"),
        QStringLiteral("Norwegian"),
        QStringLiteral("Persian"),
        QStringLiteral("Polish"),
        QStringLiteral("Portuguese"),
        QStringLiteral("Romanian"),
        QStringLiteral("Russian"),
        QStringLiteral("Spanish"),
        QStringLiteral("Swahili"),
        QStringLiteral("Swedish"),
        QStringLiteral("Tagalog"),
        QStringLiteral("Thai"),
        QStringLiteral("Turkish"),
        QStringLiteral("Ukrainian"),
        QStringLiteral("Vietnamese"),
    };
    return table;
}

// Builds the short list from fixed entries first, then one name per remaining spoken code, then
// the current choice if it is still absent. For the codes "fr", "hi", "zh" and the current name
// "German" it gives QString(), English, Hindi, Hinglish, French, Chinese (Simplified), German.
QStringList quick(const QStringList& spokenCodes, const QString& current) {
    // These two entries are present whatever the user speaks, so the list is never empty and
    // next() can divide by its size.
    QStringList out{QString(), QStringLiteral("English")};
    // Hindi is handled apart from the loop because it yields two names, and the Hinglish one has
    // no row in writtenCodes() by which the loop could find it. Both come right after English,
    // wherever "hi" stands among the spoken codes.
    if (spokenCodes.contains(QLatin1String("hi")))
        out << QStringLiteral("Hindi") << QStringLiteral("Hinglish (Hindi in Latin letters)");
    const QHash<QString, QString>& codes = writtenCodes();
    // Names follow the order of the spoken codes, not that of the picker. A code that no written
    // name maps to, such as "cy" or "yue", adds nothing.
    for (const QString& code : spokenCodes) {
        // Both languages are already in the list by now; without this skip English and Hindi would
        // appear a second time.
        if (code == QLatin1String("en") || code == QLatin1String("hi")) continue;
        // The first name in picker order: "zh" offers Simplified Chinese.
        for (const QString& name : written()) {
            // Some written names have no code, so the iterator must be checked against the end
            // before it is dereferenced.
            const auto it = codes.constFind(name);
            if (it != codes.constEnd() && *it == code) {
                out << name;
                // Stops at one name per code; without it "zh" would add Traditional Chinese as
                // well.
                break;
            }
        }
    }
    // Keeps the current choice in the list even when it belongs to no spoken language. next()
    // relies on this to find its starting point.
    if (!out.contains(current)) out << current;
    return out;
}

// Steps to the entry after `after` and wraps from the last to the first. With the codes "hi" and
// "fr" the list has five entries: Hindi at index 2 leads to Hinglish at 3, and French at 4 leads
// to (4 + 1) % 5 = 0, the first entry.
QString next(const QString& after, const QStringList& spokenCodes) {
    const QStringList list = quick(spokenCodes, after);
    // indexOf() cannot return -1 here, since quick() was given `after` as the current name and
    // appends it when missing. A choice from outside the quick list therefore stands last and
    // leads back to the first entry; later steps no longer include it.
    return list.value((list.indexOf(after) + 1) % list.size());
}

// A narrower group than indicSpeech(): each code here is in that set too, but "sa" and "sd", for
// instance, are only there. Codes are matched as written, in lower case.
const QSet<QString>& indian() {
    static const QSet<QString> codes{
        QStringLiteral("hi"), QStringLiteral("ur"), QStringLiteral("bn"), QStringLiteral("mr"),
        QStringLiteral("ne"), QStringLiteral("ta"), QStringLiteral("te"), QStringLiteral("kn"),
        QStringLiteral("ml"), QStringLiteral("gu"), QStringLiteral("pa"), QStringLiteral("as"),
        QStringLiteral("or"),
    };
    return codes;
}

// Maps each written name to a spoken code, and the names must match those of written() letter for
// letter. The reverse is not unique, as both Chinese names give "zh", and a QHash has no
// dependable iteration order; that is why quick() walks written() and looks names up here instead
// of searching this map by code.
const QHash<QString, QString>& writtenCodes() {
    static const QHash<QString, QString> codes{
        {QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("Hindi"), QStringLiteral("hi")},
        {QStringLiteral("Bengali"), QStringLiteral("bn")},
        {QStringLiteral("Marathi"), QStringLiteral("mr")},
        {QStringLiteral("Tamil"), QStringLiteral("ta")},
        {QStringLiteral("Telugu"), QStringLiteral("te")},
        {QStringLiteral("Gujarati"), QStringLiteral("gu")},
        {QStringLiteral("Kannada"), QStringLiteral("kn")},
        {QStringLiteral("Malayalam"), QStringLiteral("ml")},
        {QStringLiteral("Punjabi"), QStringLiteral("pa")},
        {QStringLiteral("Urdu"), QStringLiteral("ur")},
        {QStringLiteral("Nepali"), QStringLiteral("ne")},
        {QStringLiteral("Spanish"), QStringLiteral("es")},
        {QStringLiteral("French"), QStringLiteral("fr")},
        {QStringLiteral("German"), QStringLiteral("de")},
        {QStringLiteral("Portuguese"), QStringLiteral("pt")},
        {QStringLiteral("Italian"), QStringLiteral("it")},
        {QStringLiteral("Dutch"), QStringLiteral("nl")},
        {QStringLiteral("Swedish"), QStringLiteral("sv")},
        {QStringLiteral("Norwegian"), QStringLiteral("no")},
        {QStringLiteral("Danish"), QStringLiteral("da")},
        {QStringLiteral("Finnish"), QStringLiteral("fi")},
        {QStringLiteral("Polish"), QStringLiteral("pl")},
        {QStringLiteral("Czech"), QStringLiteral("cs")},
        {QStringLiteral("Romanian"), QStringLiteral("ro")},
        {QStringLiteral("Hungarian"), QStringLiteral("hu")},
        {QStringLiteral("Greek"), QStringLiteral("el")},
        {QStringLiteral("Ukrainian"), QStringLiteral("uk")},
        {QStringLiteral("Russian"), QStringLiteral("ru")},
        {QStringLiteral("Turkish"), QStringLiteral("tr")},
        {QStringLiteral("Arabic"), QStringLiteral("ar")},
        {QStringLiteral("Persian"), QStringLiteral("fa")},
        {QStringLiteral("Hebrew"), QStringLiteral("he")},
        {QStringLiteral("Chinese (Simplified)"), QStringLiteral("zh")},
        {QStringLiteral("Chinese (Traditional)"), QStringLiteral("zh")},
        {QStringLiteral("Japanese"), QStringLiteral("ja")},
        {QStringLiteral("Korean"), QStringLiteral("ko")},
        {QStringLiteral("Vietnamese"), QStringLiteral("vi")},
        {QStringLiteral("Thai"), QStringLiteral("th")},
        {QStringLiteral("Indonesian"), QStringLiteral("id")},
        {QStringLiteral("Malay"), QStringLiteral("ms")},
    };
    return codes;
}

// Wider than what the spoken picker offers: "ks", "mai" and "sat", among others, have no entry in
// spoken(). Sinhala ("si") is in that picker but not in this set.
const QSet<QString>& indicSpeech() {
    static const QSet<QString> codes{
        QStringLiteral("as"),  QStringLiteral("bn"),  QStringLiteral("gu"),  QStringLiteral("hi"),
        QStringLiteral("kn"),  QStringLiteral("ml"),  QStringLiteral("mr"),  QStringLiteral("ne"),
        QStringLiteral("or"),  QStringLiteral("pa"),  QStringLiteral("ta"),  QStringLiteral("te"),
        QStringLiteral("ur"),  QStringLiteral("sa"),  QStringLiteral("sd"),  QStringLiteral("ks"),
        QStringLiteral("mai"), QStringLiteral("kok"), QStringLiteral("doi"), QStringLiteral("brx"),
        QStringLiteral("mni"), QStringLiteral("sat"),
    };
    return codes;
}

// One matching language is enough, whatever else is spoken: "en" with "hi" gives true, "en" with
// "si" gives false. An empty list gives false.
bool suitsIndicSpeech(const QStringList& spokenLanguages) {
    for (const QString& code : spokenLanguages)
        if (indicSpeech().contains(code)) return true;
    return false;
}

} // namespace talvoren::Languages
