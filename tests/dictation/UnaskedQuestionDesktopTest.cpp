// Windows nobody asked for (the playback question after a take, an update found in the
// background, a window a login launch opens, the card offering notes for a call that began) on
// the private desktop: beside the program the user types into, never over its keyboard focus, and
// told to a screen reader, which hears nothing of a window that does not take the focus.
#include "meetings/FloatingCard.h"
#include "platform/Questions.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/SpeechServer.h"
#include "support/WaitFor.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

    const struct {
        const char* name;
        std::function<QWidget*()> make;
        std::function<void(QWidget&)> show; // shown unasked, as its owner shows it
        QString told;
    } windows[] = {
        {"a question",
         [] {
             auto* box = new QMessageBox;
             box->setText(QStringLiteral("Sound was playing on this computer"));
             box->setInformativeText(QStringLiteral("Mute the speakers while you dictate?"));
             box->addButton(QStringLiteral("Mute While I Talk"), QMessageBox::AcceptRole);
             box->addButton(QStringLiteral("Let Talvoren Hear It"), QMessageBox::RejectRole);
             return box;
         },
         [](QWidget& w) { talvoren::Questions::showUnasked(static_cast<QMessageBox&>(w)); },
         QStringLiteral("Sound was playing on this computer")},
        {"a window",
         [] {
             auto* window = new QLabel(QStringLiteral("Home"));
             window->setWindowTitle(QStringLiteral("Talvoren"));
             window->resize(480, 320);
             return window;
         },
         [](QWidget& w) { talvoren::Questions::showUnasked(w, QStringLiteral("Talvoren window opened")); },
         QStringLiteral("Talvoren window opened")},
        {"a card",
         [] {
             auto* card = new talvoren::FloatingCard(QStringLiteral("Talvoren meeting offer"));
             card->setContent(new QLabel(QStringLiteral("Zoom call detected")));
             return card;
         },
         [](QWidget& w) {
             static_cast<talvoren::FloatingCard&>(w).present(
                 16, 12, 0, QStringLiteral("Zoom call detected. Take notes?"));
         },
         QStringLiteral("Zoom call detected. Take notes?")},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        const std::unique_ptr<QWidget> window(w.make());
        w.show(*window);
        ASSERT_TRUE(talvoren::testing::waitFor(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000));
        const auto told = [&] { return speech.said().filter(w.told).size(); };
        EXPECT_TRUE(talvoren::testing::waitFor([&] { return told() == 1; }, 10000))
            << speech.said().join('\n').toStdString();
        EXPECT_EQ(keys.activePid(), program.pid())
            << "it took the focus: " << keys.keyboardFocus().toStdString();
        EXPECT_FALSE(window->isActiveWindow());
        // Shown again while it waits (a later check, a later take, a second link): not told twice.
        w.show(*window);
        QCoreApplication::processEvents();
        EXPECT_EQ(told(), 1);
        EXPECT_EQ(keys.activePid(), program.pid());
    }
    // One whose answer must come first (a launch's, a last word before the process ends) is
    // waited for without holding the app's other windows, and hands back the button chosen.
    {
        SCOPED_TRACE("waited for");
        QMessageBox box;
        box.setText(QStringLiteral("Install Talvoren in your home folder?"));
        box.addButton(QStringLiteral("Install"), QMessageBox::AcceptRole);
        QPushButton* later = box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        bool heldTheApp = true;
        qint64 activeWhileShown = 0;
        QTimer answer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, &box, [&] {
            if (!box.windowHandle() || !box.windowHandle()->isExposed()) return;
            answer.stop();
            heldTheApp = QGuiApplication::modalWindow() != nullptr;
            activeWhileShown = keys.activePid();
            later->click();
        });
        answer.start();
        EXPECT_EQ(talvoren::Questions::waitForUnasked(box), later);
        EXPECT_FALSE(heldTheApp);
        EXPECT_EQ(activeWhileShown, program.pid());
    }
    setScreenReaderEnabled(false);
    qunsetenv("SPEECHD_ADDRESS");
}

} // namespace
