// A question nobody asked for (the playback question after a take, an update found in the
// background) on the private desktop: beside the program the user types into, never over its
// keyboard focus, and told to a screen reader, which hears nothing of a window that does not
// take the focus.
#include "platform/Questions.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/SpeechServer.h"
#include "support/WaitFor.h"

#include <QMessageBox>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using talvoren::testing::setScreenReaderEnabled;

TEST(UnaskedQuestions, ShowBesideTheUsersProgramAndAreToldOnce) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !setScreenReaderEnabled(true))
        GTEST_SKIP() << "needs the private desktop and its accessibility bus";
    talvoren::testing::DesktopLock lock;
    ASSERT_TRUE(lock.isLocked());
    talvoren::testing::SpeechServer speech;
    QString why;
    ASSERT_TRUE(speech.start(QProcessEnvironment::systemEnvironment(), &why)) << why.toStdString();
    // As a screen reader's user has it: the app speaks through the same server.
    qputenv("SPEECHD_ADDRESS", speech.address().toUtf8());
    talvoren::testing::ProbeWindow program;
    ASSERT_TRUE(program.start(QStringLiteral("The user's program")));
    talvoren::testing::TalkKey keys;
    ASSERT_TRUE(keys.isOpen());
    ASSERT_TRUE(keys.waitForActive(program.pid()));

    QMessageBox box;
    box.setText(QStringLiteral("Sound was playing on this computer"));
    box.setInformativeText(QStringLiteral("Mute the speakers while you dictate?"));
    box.addButton(QStringLiteral("Mute While I Talk"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Let Talvoren Hear It"), QMessageBox::RejectRole);
    talvoren::Questions::showUnasked(box);
    ASSERT_TRUE(talvoren::testing::waitFor(
        [&] { return box.windowHandle() && box.windowHandle()->isExposed(); }, 10000));
    const auto told = [&] {
        return speech.said().filter(QStringLiteral("Sound was playing on this computer")).size();
    };
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return told() == 1; }, 10000))
        << speech.said().join('\n').toStdString();
    EXPECT_EQ(keys.activePid(), program.pid())
        << "the question took the focus: " << keys.keyboardFocus().toStdString();
    EXPECT_FALSE(box.isActiveWindow());
    // Shown again while it waits (a later check, a later take): not told twice.
    talvoren::Questions::showUnasked(box);
    QCoreApplication::processEvents();
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(keys.activePid(), program.pid());
    setScreenReaderEnabled(false);
    qunsetenv("SPEECHD_ADDRESS");
}

} // namespace
