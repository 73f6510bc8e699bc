/*
 * Checks how colour themes are read from text, links and files, and how the editor stores them.
 * Colour parsing is the base: links and files with a bad colour are refused whole. The editor
 * tests run on in-memory settings and a temporary folder. They follow one working theme, whose id
 * stays the same while colours and names are copied into it, and a separate list of saved themes.
 */
#include "settings/UserTheme.h"
#include "home/ThemeEditor.h"
#include "settings/AppSettings.h"
#include "support/FileMode.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The hash is optional, case is free, and spaces or tabs around the text are dropped.
TEST(UserThemeTest, ColourTextRule) {
    const QColor pink = QColor::fromRgb(0xFF, 0x6F, 0xB5);
    for (const char* text : {"#ff6fb5", "FF6FB5", " #FF6FB5\t", "ff6FB5"}) {
        const auto c = parseHex(QString::fromUtf8(text));
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->rgb(), pink.rgb()) << text;
    }
    // Exactly six ASCII hex digits are required. The sign and the Arabic-Indic zeros are here
    // because general number parsing may take them, and a trailing newline is not trimmed as a tab
    // is.
    for (const char* text :
         {"#FF6FB", "#FF6FB5A", "##FF6FB5", "#GG0000", "", "#FF6FB5\n", "#+F6FB5", "#٠٠٠٠٠٠"})
        EXPECT_FALSE(parseHex(QString::fromUtf8(text))) << text;
    EXPECT_EQ(hexString(*parseHex("#FF6FB5")), "#FF6FB5");
    // An invalid colour is written as white. For the next check, 0.5 × 255 = 127.5 rounds up to
    // 128, which is 80 in hex.
    EXPECT_EQ(hexString(QColor()), "#FFFFFF");
    EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0, 1)), "#8000FF");
}

TEST(UserThemeTest, ThemeLinks) {
    auto theme = UserTheme::from(QUrl("talvoren://theme?a=ff6fb5&c=b894ff&k=6baaff"));
    ASSERT_TRUE(theme);
    // The name is optional in a link and has a default; the three colours come out in one form,
    // with hash and capitals.
    EXPECT_EQ(theme->name, "Shared theme");
    EXPECT_EQ(theme->accent, "#FF6FB5");
    EXPECT_EQ(theme->command, "#B894FF");
    EXPECT_EQ(theme->ask, "#6BAAFF");
    EXPECT_TRUE(UserTheme::from(QUrl("TALVOREN://THEME?a=ff6fb5&c=b894ff&k=6baaff")));
    theme = UserTheme::from(QUrl("talvoren://theme?a=111111&a=222222&c=b894ff&k=6baaff&n=%20Mine%20"));
    ASSERT_TRUE(theme);
    // When a key is repeated, its first value counts. The name is trimmed after percent-decoding.
    EXPECT_EQ(theme->accent, "#111111");
    EXPECT_EQ(theme->name, "Mine");
    theme = UserTheme::from(
        QUrl("talvoren://theme?a=111111&c=222222&k=333333&n=" + QString(50, QLatin1Char('x'))));
    ASSERT_TRUE(theme);
    // Longer names are cut to 40 characters.
    EXPECT_EQ(theme->name, QString(40, QLatin1Char('x')));
    theme = UserTheme::from(QUrl("talvoren://theme?a=111111&c=222222&k=333333&n=%20%20"));
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->name, "Shared theme");
    // A name that would turn the confirm sentence around, or carry controls, is cleaned.
    theme = UserTheme::from(QUrl("talvoren://theme?a=111111&c=222222&k=333333&n=%E2%80%AEevil%07%1B%0Aone"));
    ASSERT_TRUE(theme);
    // The direction override at the start disappears, and the bell, escape and newline between the
    // words leave a single space.
    EXPECT_EQ(theme->name, "evil one");
    theme = UserTheme::from(QUrl("talvoren://theme?a=111111&c=222222&k=333333&n=%E2%81%A6%01"));
    ASSERT_TRUE(theme);
    // An isolate mark and a control character leave nothing once cleaned, so the default name is
    // used as for a blank one.
    EXPECT_EQ(theme->name, "Shared theme");
    // Refused in turn: another host, another scheme, a missing colour, an empty colour, a colour
    // with an encoded hash, and no query. The hash is refused here even though the colour parser
    // alone accepts it.
    for (const char* link :
         {"talvoren://auth?a=ff6fb5&c=b894ff&k=6baaff", "other://theme?a=ff6fb5&c=b894ff&k=6baaff",
          "talvoren://theme?a=ff6fb5&c=b894ff", "talvoren://theme?a=&c=b894ff&k=6baaff",
          "talvoren://theme?a=%23ff6fb5&c=b894ff&k=6baaff", "talvoren://theme"})
        EXPECT_FALSE(UserTheme::from(QUrl(QString::fromUtf8(link)))) << link;
}

class ThemeEditorTest : public ::testing::Test {
protected:
    // Order matters from here: the settings are built from the stores and locale, and the editor
    // from the settings.
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    LocaleInfo locale{QStringLiteral("US"), {QStringLiteral("en-US")}};
    AppSettings settings{standard, scratch, secrets, locale};
    ThemeEditor editor{settings};
    QTemporaryDir dir;

    // The file is closed, and so flushed, when the local object goes out of scope, before the
    // caller imports the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
};

TEST_F(ThemeEditorTest, ImportChecksTheFileAndAlwaysGivesANewId) {
    UserTheme theme{QUuid::createUuid(), "  Shared  ", "#111111", "#222222", "#333333"};
    const QString good = write("good.talvorentheme", theme.encodeFile());
    // Importing the same file twice gives two entries, because the id in the file is replaced each
    // time.
    EXPECT_EQ(editor.importFile(good), "Imported \u201CShared\u201D");
    EXPECT_EQ(editor.importFile(good), "Imported \u201CShared\u201D");
    ASSERT_EQ(settings.savedThemes().size(), 2);
    EXPECT_NE(settings.savedThemes().at(0).id, theme.id);
    EXPECT_NE(settings.savedThemes().at(0).id, settings.savedThemes().at(1).id);
    // An import also becomes the working theme and switches the indicator to it.
    EXPECT_EQ(settings.customTheme().accent, "#111111");
    EXPECT_EQ(settings.indicatorTheme(), IndicatorTheme::custom);

    const QString refused = "That isn't a Talvoren theme";
    // 9,999 bytes of a valid theme (padded with spaces) are read; 10,000 are refused unread.
    QByteArray padded = theme.encodeFile();
    // Trailing spaces keep the JSON valid, so only the size can decide between this file and the
    // next.
    padded.append(QByteArray(9999 - padded.size(), ' '));
    EXPECT_EQ(editor.importFile(write("9999.json", padded)).left(8), "Imported");
    padded.append(' ');
    EXPECT_EQ(editor.importFile(write("10000.json", padded)), refused);
    EXPECT_EQ(editor.importFile(dir.filePath("missing.json")), refused);
    EXPECT_EQ(editor.importFile(dir.path()), refused); // a folder is not a regular file
    // Opening a pipe for reading waits for a writer, and none exists here, so an import that tried
    // it would hang the test.
    ASSERT_EQ(::mkfifo(dir.filePath("pipe").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(editor.importFile(dir.filePath("pipe")), refused); // a pipe is never opened for reading
    QJsonObject noId = theme.toJson();
    // The id must be present even though an import replaces it.
    noId.remove("id");
    EXPECT_EQ(editor.importFile(write("noid.json", QJsonDocument(noId).toJson())), refused);
    QJsonObject badColour = theme.toJson();
    badColour["ask"] = "#12345";
    EXPECT_EQ(editor.importFile(write("bad.json", QJsonDocument(badColour).toJson())), refused);
    // Two imports of the first file and the padded one; the refused files added nothing.
    EXPECT_EQ(settings.savedThemes().size(), 3);

    // A name from a file is cleaned the same way.
    theme.name = "\u202E\x1b[31mRed\x07";
    // Only the control characters go. The printable rest of the escape sequence stays as harmless
    // text.
    EXPECT_EQ(editor.importFile(write("controls.json", theme.encodeFile())), "Imported \u201C[31mRed\u201D");
}

TEST_F(ThemeEditorTest, SaveUseExportAndDelete) {
    UserTheme custom = settings.customTheme();
    const QUuid customId = custom.id;
    // Saving under a name already in the list updates that entry. After the rename the same
    // working theme, with its id unchanged, is added as a second one.
    EXPECT_EQ(editor.save(), "Saved \u201CMy theme\u201D");
    EXPECT_EQ(editor.save(), "Updated \u201CMy theme\u201D");
    EXPECT_EQ(settings.savedThemes().size(), 1);
    editor.setName("Other");
    EXPECT_EQ(editor.save(), "Saved \u201COther\u201D");
    EXPECT_EQ(settings.savedThemes().size(), 2);

    // With false only the colours are taken, and the working theme keeps its name; with true the
    // name comes too. The id stays in both cases.
    editor.use(UserTheme::presets().at(1), false);
    EXPECT_EQ(settings.customTheme().name, "Other");
    EXPECT_EQ(settings.customTheme().id, customId);
    EXPECT_EQ(settings.customTheme().accent, "#2EC4F1");
    editor.use(settings.savedThemes().at(0), true);
    EXPECT_EQ(settings.customTheme().name, "My theme");
    EXPECT_EQ(settings.customTheme().id, customId);

    editor.setColour(ThemeEditor::Field::ask, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(settings.customTheme().ask, "#123456");
    EXPECT_EQ(editor.colour(ThemeEditor::Field::ask), QColor(0x12, 0x34, 0x56));

    const QString path = dir.filePath(ThemeEditor::proposedFileName(settings.customTheme()));
    EXPECT_TRUE(path.endsWith("My theme.talvorentheme"));
    EXPECT_EQ(editor.exportTo(settings.customTheme(), path), "Exported");
    // Readable and writable by the owner alone.
    EXPECT_EQ(testing::modeOf(path), mode_t(0600));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const qsizetype a = bytes.indexOf("\"accent\""), k = bytes.indexOf("\"ask\""),
                    c = bytes.indexOf("\"command\""), i = bytes.indexOf("\"id\""),
                    n = bytes.indexOf("\"name\"");
    // The keys are written in alphabetical order, so equal themes give files that compare easily.
    EXPECT_TRUE(a < k && k < c && c < i && i < n);
    // Missing folders are not created; the export reports failure instead.
    EXPECT_EQ(editor.exportTo(settings.customTheme(), dir.filePath("no/such/folder/x.talvorentheme")),
              "Couldn't export");

    // A copy, since the removal changes the list it came from. Deleting a saved theme leaves the
    // working theme as it is.
    const UserTheme first = settings.savedThemes().at(0);
    editor.remove(first);
    EXPECT_EQ(settings.savedThemes().size(), 1);
    EXPECT_EQ(settings.customTheme().name, "My theme");
}

} // namespace
} // namespace talvoren
