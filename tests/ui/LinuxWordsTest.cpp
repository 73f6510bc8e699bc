#include "support/SourceLiterals.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace talvoren {
namespace {

// Words that tell a Linux user something about a Mac.
struct MacWord {
    const char* name;
    QRegularExpression pattern;
};
const QList<MacWord>& macWords() {
    static const QList<MacWord> words{
        {"Mac", QRegularExpression(QStringLiteral("\\bMacs?\\b"))},
        {"macOS", QRegularExpression(QStringLiteral("\\bmacOS\\b"))},
        {"Finder", QRegularExpression(QStringLiteral("\\bFinder\\b"))},
        {"Command key", QRegularExpression(QStringLiteral("\u2318"))},
        {"Keychain", QRegularExpression(QStringLiteral("\\bKeychain\\b"))},
        {"Dock", QRegularExpression(QStringLiteral("\\b(the|in) Dock\\b"))},
        {"System Settings", QRegularExpression(QStringLiteral("\\bSystem (Settings|Preferences)\\b"))},
        {"screen recording permission", QRegularExpression(QStringLiteral("Screen & System Audio"))},
        {"apps left out of the call audio", QRegularExpression(QStringLiteral("apps are left out"))},
        {"menu bar", QRegularExpression(QStringLiteral("\\bmenu bar\\b"))},
        {"Apple", QRegularExpression(QStringLiteral("\\bApple\\b"))},
        {"AirPods", QRegularExpression(QStringLiteral("\\bAirPods\\b"))},
        {"iCloud", QRegularExpression(QStringLiteral("\\biCloud\\b"))},
        // The globe key's symbol, as written or escaped: few Linux fonts draw it, and no PC key wears it.
        {"globe key", QRegularExpression(QStringLiteral("\U0001F310|\\\\U0001F310"))},
        {"the Mac's fn key setting",
         QRegularExpression(QStringLiteral("\\bPress\\W+(\\S+\\W+)?(fn|Fn|Globe|\U0001F310)\\W+key to\\b"))},
    };
    return words;
}

// Literals that may name the Mac: identifiers other programs and stored files use, and texts that
// speak of the Mac as another platform rather than as this computer.
bool allowed(const QString& file, const QString& text) {
    // Bundle identifiers ("com.readdle.smartemail-Mac") name other apps, as the desktop reports them.
    static const QRegularExpression bundleID(QStringLiteral("^[a-z0-9-]+(\\.[A-Za-z0-9-]+){2,}$"));
    if (bundleID.match(text).hasMatch()) return true;
    // The share sentence lists the platforms the app is offered on.
    if (file.endsWith(QLatin1String("home/WeeklyRecap.cpp")))
        return text.contains(QLatin1String("Free for Linux, Mac and Windows"));
    // Texts that records and preferences written on a Mac hold: read, never shown as they are.
    static const QList<std::pair<QLatin1String, QLatin1String>> stored{
        {QLatin1String("speech/LocalSpeech.cpp"), QLatin1String("apple-dictation (Apple servers)")},
        {QLatin1String("settings/ModelCredit.h"), QLatin1String("Apple on-device model")},
        {QLatin1String("settings/LegacyMigration.cpp"), QLatin1String("Apple")},
    };
    for (const auto& [where, what] : stored)
        if (file.endsWith(where) && text == what) return true;
    return false;
}

QStringList offences(const QString& file, const QString& source) {
    QStringList found;
    for (const test::SourceLiteral& literal : test::sourceLiterals(source)) {
        if (allowed(file, literal.text)) continue;
        for (const MacWord& word : macWords())
            if (word.pattern.match(literal.text).hasMatch())
                found << QStringLiteral("%1:%2: %3 in \"%4\"")
                             .arg(file)
                             .arg(literal.line)
                             .arg(QString::fromLatin1(word.name), literal.text);
    }
    return found;
}

// Each C++ source below the folder, as (path below the folder, text).
QList<std::pair<QString, QString>> sourcesBelow(const QString& folder) {
    QList<std::pair<QString, QString>> sources;
    QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << path.toStdString();
            continue;
        }
        sources.append({path.mid(folder.size() + 1), QString::fromUtf8(file.readAll())});
    }
    return sources;
}

// The Mac's key symbols: PC keyboards print names (Ctrl, Alt, Shift, Super, Backspace, Delete).
struct MacKey {
    const char* name;
    QChar symbol;
};
const QList<MacKey>& macKeys() {
    static const QList<MacKey> keys{{"Control", QChar(0x2303)},
                                    {"Option", QChar(0x2325)},
                                    {"Shift", QChar(0x21E7)},
                                    {"Command", QChar(0x2318)},
                                    {"Forward delete", QChar(0x2326)}};
    return keys;
}

// Where a Mac key symbol may stand in a shown text on Linux: nowhere. A row here names a file and
// the literal that needs one, with the reason beside it.
const QList<std::pair<QLatin1String, QLatin1String>>& macKeysAllowed() {
    static const QList<std::pair<QLatin1String, QLatin1String>> allowed{};
    return allowed;
}

QStringList macKeyOffences(const QString& file, const QString& source) {
    QStringList found;
    for (const test::SourceLiteral& literal : test::sourceLiterals(source)) {
        const bool allowedHere =
            std::any_of(macKeysAllowed().begin(), macKeysAllowed().end(),
                        [&](const auto& a) { return file.endsWith(a.first) && literal.text == a.second; });
        if (allowedHere) continue;
        for (const MacKey& key : macKeys())
            if (literal.text.contains(key.symbol))
                found << QStringLiteral("%1:%2: %3 key symbol in \"%4\"")
                             .arg(file)
                             .arg(literal.line)
                             .arg(QString::fromLatin1(key.name), literal.text);
    }
    return found;
}

TEST(LinuxWords, TheKeyScannerFindsMacKeySymbols) {
    const struct {
        const char* source;
        int offences;
    } cases[] = {
        {"a = \"\u2303\u2325K\";", 2},
        {"b = QStringLiteral(\"⌃C is a standard shortcut\");", 1},
        {"c = \"Press ⇧⌘Z\";", 2},
        {"d = \"⌦\";", 1},
        {"// ⌃⌥Space in a comment\ne = \"Ctrl+Alt+Space\";", 0},
        {"f = QChar(0x2303);", 0}, // not a text: the scan of shown texts cannot see it, the label test does
    };
    for (const auto& c : cases)
        EXPECT_EQ(macKeyOffences(QStringLiteral("x.cpp"), QString::fromUtf8(c.source)).size(), c.offences)
            << c.source;
}

TEST(LinuxWords, NoTextWritesAMacKeySymbol) {
    const QString root = QStringLiteral(TALVOREN_KIT_SOURCE_DIR);
    QStringList found;
    qsizetype files = 0;
    // The app's own sources and its entry point beside them.
    for (const QString& folder : {root, root + QStringLiteral("/../Talvoren")}) {
        for (const auto& [path, text] : sourcesBelow(folder)) {
            ++files;
            found << macKeyOffences(path, text);
        }
    }
    ASSERT_GT(files, 100) << "the sources were not found under " << root.toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

TEST(LinuxWords, TheScannerFindsMacWordsInEveryFormOfLiteral) {
    const struct {
        const char* name;
        const char* source;
        int offences;
    } cases[] = {
        {"a plain literal", "f(QStringLiteral(\"Show Log in Finder\"));", 1},
        {"a translated text", "tr(\"Match the Mac\");", 1},
        {"a phrase split over two literals", "x = \"Allow Screen & System \"\n    \"Audio Recording.\";", 1},
        {"an escaped command key", "y = QStringLiteral(\"Press \\u2318V\");", 1},
        {"a raw literal", "z = R\"(on this Mac)\";", 1},
        {"the menu bar", "w = tr(\"Talvoren lives in your menu bar.\");", 1},
        {"Macs", "v = \"keeps your Macs in step\";", 1},
        {"a raw literal with quotes inside", "r = uR\"(say \"hi\")\"; t = \"Show Log in Finder\";", 1},
        {"a name ending in R", "FOOR\"x\"; u = \"in the Dock\";", 1},
        {"two texts on two lines", "a = \"on this Mac\";\nb = \"in System Settings\";", 2},
        {"a comment", "// Finder and macOS\n/* the Mac's Dock */ int x = 30'000;", 0},
        {"an include", "#include \"settings/Keychain.h\"", 0},
        {"a character literal", "c = u'\"'; d = \"Ctrl+V\";", 0},
        {"words that only contain the letters", "e = \"Machine, macro, Finders\";", 0},
        {"a bundle identifier", "f = QStringLiteral(\"com.readdle.smartemail-Mac\");", 0},
        {"the Apple speech model", "g = QStringLiteral(\"Apple speech model\");", 1},
        {"Apple's own engine", "h = tr(\"Captions need Apple's on-device speech\");", 1},
        {"AirPods", "i = \"Use the built-in microphone instead of AirPods\";", 1},
        {"iCloud Drive", "j = {QStringLiteral(\"Off\"), QStringLiteral(\"iCloud Drive\")};", 1},
        {"the globe symbol and the fn setting", "k = \"set \u201CPress \U0001F310 key to\u201D\";", 2},
        {"the globe symbol escaped", "l = \"Your \\U0001F310 fn key\";", 1},
        {"the fn setting without the symbol", "m = \"Press fn key to: Do Nothing\";", 1},
        {"words that only contain the names",
         "n = \"Pineapple, AppleLanguages, Applet, press any key to go\";", 0},
        {"a stored engine label elsewhere", "o = \"apple-dictation (Apple servers)\";", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offences(QStringLiteral("x.cpp"), QString::fromUtf8(c.source)).size(), c.offences)
            << c.name;
}

TEST(LinuxWords, NoScreenSpeaksOfTheMac) {
    const QString root = QStringLiteral(TALVOREN_KIT_SOURCE_DIR);
    QStringList found;
    bool sawViewStyle = false;
    for (const auto& [path, text] : sourcesBelow(root)) {
        sawViewStyle = sawViewStyle || path.endsWith(QLatin1String("ui/ViewStyle.cpp"));
        found << offences(path, text);
    }
    ASSERT_TRUE(sawViewStyle) << "the sources were not found under " << root.toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

} // namespace
} // namespace talvoren
