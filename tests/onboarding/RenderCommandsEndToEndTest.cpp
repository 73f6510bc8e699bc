// The two onboarding render commands of the real binary, headless.
#include "support/WaitFor.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class RenderCommands : public ::testing::Test {
protected:
    QTemporaryDir home;

    QString run(const QStringList& args, int* exitCode) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home.path());
        p.start(QStringLiteral(TALVOREN_BINARY_PATH), args);
        EXPECT_TRUE(p.waitForFinished(talvoren::testing::scaled(60000)));
        *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }
};

TEST_F(RenderCommands, StepsAreWrittenOneFilePerStepAtTwiceTheScale) {
    QDir().mkpath(home.filePath("steps"));
    int code = -1;
    // A relative folder is printed as typed.
    const QString out = run({"--render-onboarding-steps", "steps"}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("rendered setup steps to steps\n")) << out.toStdString();
    for (int step = 0; step < 6; ++step) {
        const QImage image(home.filePath(QStringLiteral("steps/setup-%1.png").arg(step)));
        ASSERT_FALSE(image.isNull()) << step;
        EXPECT_EQ(image.size(), QSize(1640, 984)) << step;
        // Each step is drawn as it settles: below its title stand its parts (the permission
        // cards, the key chips, the Finish step's key sheet and switches), not an empty page.
        int ink = 0;
        for (int y = 2 * 110; y < 2 * 480; ++y)
            for (int x = 2 * 240; x < 2 * 800; ++x)
                if (image.pixelColor(x, y).lightness() < 140) ++ink;
        EXPECT_GT(ink, 5000) << step;
    }
    EXPECT_FALSE(QFile::exists(home.filePath("steps/setup-6.png")));
}

TEST_F(RenderCommands, TheOverviewPutsTheFirstFiveStepsSideBySide) {
    int code = -1;
    const QString file = home.filePath("overview.png");
    const QString out = run({"--render-onboarding", file}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("rendered " + file + "\n")) << out.toStdString();
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(4204, 620));

    // A folder that does not exist ends the command with the write error.
    const QString missing = run({"--render-onboarding", home.filePath("nowhere/overview.png")}, &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(missing.contains("error: ")) << missing.toStdString();
}

} // namespace
