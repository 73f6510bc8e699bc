#include "ui/Symbols.h"
#include "home/HomeRouter.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings-window/MeetingsWindowKit.h"
#include "meetings/MeetingTemplate.h"
#include "meetings/MeetingTools.h"
#include "shell/ShellCommands.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Every symbol name the views' sources spell out: quoted names on lines that hand a name to a
// symbol (Symbols::, symbol…, SymbolLabel, paintIcon, setIcon, a marker, a level meter) and
// inside functions whose name says they return a symbol. Name → first place it is used.
QMap<QString, QString> namesInSources() {
    static const QRegularExpression quoted(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    static const QRegularExpression context(
        QStringLiteral(R"re(Symbols::|[sS]ymbol|paintIcon|\bmarker\b|setIcon\(|Meter\()re"));
    static const QRegularExpression notAName(QStringLiteral("ObjectName|findChild|setProperty"));
    static const QRegularExpression symbolFunction(
        QStringLiteral(R"re(^\S.*[sS]ymbol\w*\(.*\)\s*(const\s*)?\{\s*$)re"));
    QMap<QString, QString> names;
    for (const char* folder : {"shell", "home", "settings-window", "meetings-window", "onboarding",
                               "commitments", "meetings", "web", "indicator", "eval", "store"}) {
        QDirIterator it(QStringLiteral(TALVOREN_SOURCE_DIR "/TalvorenKit/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            QTextStream in(&file);
            bool inSymbolFunction = false;
            for (int number = 1; !in.atEnd(); ++number) {
                const QString line = in.readLine();
                if (symbolFunction.match(line).hasMatch())
                    inSymbolFunction = true;
                else if (inSymbolFunction && line.startsWith(QLatin1Char('}')))
                    inSymbolFunction = false;
                if (notAName.match(line).hasMatch()) continue;
                if (!inSymbolFunction && !context.match(line).hasMatch()) continue;
                for (auto m = quoted.globalMatch(line); m.hasNext();) {
                    const QString name = m.next().captured(1);
                    if (!names.contains(name))
                        names.insert(name, QStringLiteral("%1:%2").arg(path.section(u'/', -2),
                                                                       QString::number(number)));
                }
            }
        }
    }
    return names;
}

// The names that reach the views as data rather than as quoted text.
QMap<QString, QString> namesFromData() {
    QMap<QString, QString> names;
    for (const PaletteCommand& c : ShellCommands::paletteCommands({}, {}))
        names.insert(c.symbol, QStringLiteral("palette command ") + c.id);
    for (const auto& [page, raw] : RawEnum<HomePage>::table)
        names.insert(HomePages::symbol(page), QStringLiteral("home page ") + QLatin1String(raw));
    for (const MeetingTemplate kind : MeetingTemplates::allCases())
        names.insert(MeetingsWindowText::templateSymbol(kind),
                     QStringLiteral("template ") + MeetingTemplates::toRaw(kind));
    for (const MeetingTools::Action action : MeetingTools::allActions())
        names.insert(MeetingDetail::actionSymbol(action),
                     QStringLiteral("tool ") + MeetingTools::raw(action));
    return names;
}

QImage drawn(const QString& name) {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Symbols::paint(p, QRectF(0, 0, 48, 48), name, Qt::black);
    return image;
}

// The extent of the ink: the stand-in dot is a small round spot in the middle.
QRect inked(const QImage& image) {
    QRect extent;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 96) extent |= QRect(x, y, 1, 1);
    return extent;
}

TEST(SymbolsTest, EveryNameTheViewsUseHasADrawing) {
    QMap<QString, QString> names = namesInSources();
    // The scan must see the views at all: a moved folder would make this pass on nothing.
    ASSERT_TRUE(names.contains(QStringLiteral("trash")));
    ASSERT_TRUE(names.contains(QStringLiteral("stop.fill")));
    names.insert(namesFromData());
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        EXPECT_TRUE(Symbols::draws(it.key()))
            << it.key().toStdString() << " (" << it.value().toStdString() << ")";
}

TEST(SymbolsTest, DrawingsAreShapesNotTheDotOrEachOther) {
    const QRect dot = inked(drawn(QStringLiteral("no.such.symbol")));
    ASSERT_LT(dot.width(), 24);
    EXPECT_EQ(Symbols::missedNames(), QStringList{QStringLiteral("no.such.symbol")});
    QMap<QString, QString> names = namesInSources();
    names.insert(namesFromData());
    for (const QString& name : names.keys()) {
        if (!Symbols::draws(name)) continue;
        const QRect extent = inked(drawn(name));
        EXPECT_GE(std::max(extent.width(), extent.height()), 24) << name.toStdString();
    }
    // Delete is a trash can, not the close cross; a speaker is not a filled speaker.
    const struct {
        const char* a;
        const char* b;
    } distinct[]{{"trash", "xmark"},
                 {"person", "person.fill"},
                 {"doc.on.clipboard", "doc.on.doc"},
                 {"mic", "mic.fill"},
                 {"chevron.right", "chevron.down"}};
    for (const auto& pair : distinct)
        EXPECT_NE(drawn(QLatin1String(pair.a)), drawn(QLatin1String(pair.b))) << pair.a << " / " << pair.b;
    EXPECT_EQ(Symbols::missedNames(), QStringList{QStringLiteral("no.such.symbol")});
}

// An app without an icon of its own shows a tile with marks inside: an empty rounded outline
// reads as a check box beside a row's name.
TEST(SymbolsTest, TheAppPlaceholderIsNoEmptyOutline) {
    const QImage app = drawn(QStringLiteral("app"));
    EXPECT_NE(app, drawn(QStringLiteral("square")));
    int inkedInside = 0;
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            inkedInside += qAlpha(app.pixel(x, y)) > 96;
    EXPECT_GT(inkedInside, 16 * 16 / 8) << "the middle of the placeholder is blank";
}

TEST(SymbolsTest, TheInkFollowsTheColourAndItsAlpha) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        Symbols::paint(p, QRectF(0, 0, 24, 24), QStringLiteral("stop.fill"), QColor(200, 0, 0, 128));
    }
    const QColor centre = image.pixelColor(12, 12);
    EXPECT_NEAR(centre.alpha(), 128, 3);
    EXPECT_NEAR(centre.red(), 200, 4);
    EXPECT_EQ(centre.green(), 0);
}

} // namespace
} // namespace talvoren
