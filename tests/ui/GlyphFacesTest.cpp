#include "support/SourceLiterals.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QRawFont>
#include <QTextLayout>

namespace talvoren {
namespace {

// Folders whose texts are transformed or printed to a terminal, never drawn: the clean-up and
// speech rules hold words of many scripts, and the command line's output is the terminal's to show.
const QStringList kNotDrawn{QStringLiteral("cleanup/"), QStringLiteral("speech/"), QStringLiteral("cli/")};

// Characters that need no face of their own: spacing, controls, joiners and variation selectors.
bool needsFace(char32_t code) {
    if (code < 0x80) return false;
    if (code >= 0xFE00 && code <= 0xFE0F) return false;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// Each character that needs a face, with the first place it appears.
QMap<char32_t, QString> symbolsIn(const QString& file, const QString& source) {
    QMap<char32_t, QString> found;
    for (const test::SourceLiteral& literal : test::sourceLiterals(source))
        for (const char32_t code : literal.text.toUcs4())
            if (needsFace(code) && !found.contains(code))
                found.insert(code, QStringLiteral("%1:%2").arg(file).arg(literal.line));
    return found;
}

QMap<char32_t, QString> drawnSymbols() {
    const QString root = QStringLiteral(TALVOREN_KIT_SOURCE_DIR) + QLatin1Char('/');
    QMap<char32_t, QString> all;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        if (std::any_of(kNotDrawn.cbegin(), kNotDrawn.cend(),
                        [&](const QString& folder) { return relative.startsWith(folder); }))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const auto found = symbolsIn(relative, QString::fromUtf8(file.readAll()));
        for (auto s = found.cbegin(); s != found.cend(); ++s)
            if (!all.contains(s.key())) all.insert(s.key(), s.value());
    }
    return all;
}

// The font packages the setup script installs: the lines of packages.txt that name one.
QStringList fontPackages() {
    QFile list(QStringLiteral(TALVOREN_PACKAGES_LIST));
    if (!list.open(QIODevice::ReadOnly)) return {};
    QStringList names;
    for (const QString& line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (name.startsWith(QLatin1String("fonts-"))) names << name;
    }
    return names;
}

// The font files a Debian package installed, from the package database.
QStringList fontFilesOf(const QString& package) {
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), package});
    if (!dpkg.waitForFinished(30000) || dpkg.exitCode() != 0) return {};
    QStringList files;
    for (const QString& path : QString::fromUtf8(dpkg.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (path.endsWith(QLatin1String(".ttf")) || path.endsWith(QLatin1String(".otf")) ||
            path.endsWith(QLatin1String(".ttc")))
            files << path;
    return files;
}

QString describe(char32_t code) {
    return QStringLiteral("U+%1 %2").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper().arg(
        QString::fromUcs4(&code, 1));
}

TEST(GlyphFaces, TheScanReadsEveryFormOfSymbolInTexts) {
    const struct {
        const char* name;
        const char* source;
        std::u32string codes;
    } cases[] = {
        {"a written emoji", "t = QStringLiteral(\"\xF0\x9F\x94\xA5 5\");", U"\U0001F525"},
        {"an escaped emoji", "t = \"\\U0001F399 memo.wav\";", U"\U0001F399"},
        {"an escaped symbol with its text-style selector", "t = \"\\u2601\\uFE0E Groq\";", U"\u2601"},
        {"joined literals keep their order", "t = \"\\u2318\"\n  \"\xE2\x80\xA6\";", U"\u2318\u2026"},
        {"a comment draws nothing", "// \xE2\x9C\x94 done\n/* \xF0\x9F\x94\x92 */", U""},
        {"plain text and spaces need no face", "t = \"Done\\u00A0now\";", U""},
    };
    for (const auto& c : cases) {
        std::u32string codes;
        for (const char32_t code : symbolsIn(QStringLiteral("x.cpp"), QString::fromUtf8(c.source)).keys())
            codes += code;
        std::u32string expected = c.codes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(codes, expected) << c.name;
    }
}

// On a machine set up from scripts/packages.txt alone, every symbol a view, menu or card draws
// has a face in one of the listed font packages: no box stands in for a missing glyph.
TEST(GlyphFaces, EverySymbolTheAppDrawsHasAFaceFromTheListedFonts) {
    const QStringList packages = fontPackages();
    ASSERT_FALSE(packages.isEmpty()) << "packages.txt lists no font package";
    QList<QRawFont> faces;
    for (const QString& package : packages) {
        const QStringList files = fontFilesOf(package);
        EXPECT_FALSE(files.isEmpty()) << package.toStdString() << " is not installed (scripts/setup)";
        for (const QString& file : files) {
            QRawFont face(file, 16);
            if (face.isValid()) faces << face;
        }
    }
    ASSERT_FALSE(faces.isEmpty());

    const QMap<char32_t, QString> symbols = drawnSymbols();
    // The scan reaches the texts the tray menu and the dialogs draw.
    for (const char32_t sample : {char32_t(0x2026), char32_t(0x2192)})
        EXPECT_TRUE(symbols.contains(sample)) << describe(sample).toStdString();
    for (auto s = symbols.cbegin(); s != symbols.cend(); ++s) {
        const bool covered = std::any_of(faces.cbegin(), faces.cend(),
                                         [&](const QRawFont& face) { return face.supportsCharacter(s.key()); });
        EXPECT_TRUE(covered) << describe(s.key()).toStdString() << " (first at " << s.value().toStdString()
                             << ") has no face in " << packages.join(QLatin1String(", ")).toStdString();
    }
}

// Qt's own font fallback finds those faces when it lays the symbols out in the app's font.
TEST(GlyphFaces, TheAppsFontFallsBackToAFaceForEachSymbol) {
    const QMap<char32_t, QString> symbols = drawnSymbols();
    for (auto s = symbols.cbegin(); s != symbols.cend(); ++s) {
        const char32_t code = s.key();
        QTextLayout layout(QString::fromUcs4(&code, 1), QGuiApplication::font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                drawn = drawn || glyph != 0;
        EXPECT_TRUE(drawn) << describe(code).toStdString() << " (first at " << s.value().toStdString()
                           << ") lays out as the missing glyph";
    }
}

} // namespace
} // namespace talvoren
