#pragma once

#include "../meetings-window/MeetingsWindowFixture.h"

#include "shell/ShellWindows.h"
#include "shell/WindowContent.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QFuture>
#include <QWidget>

namespace talvoren::testing {

// The app's windows as the shell makes them, over the meetings fixture's store and provider: for
// tests that open every window in the states a user reaches.
class WindowStates : public MeetingsWindowFixture {
protected:
    using Kind = ShellWindows::Kind;

    void SetUp() override {
        MeetingsWindowFixture::SetUp();
        factories = ShellWindows::Factories::application();
        factories.home = [this](HomeRouter& homeRouter, SettingsRouter& settingsRouter) {
            return WindowContent::home(homeRouter, settingsRouter, context);
        };
    }

    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Makes `window` the active one as the window manager sees it: keys a window's shortcuts take
    // (Esc among them) reach it only then, and a busy window manager may still be focusing the
    // window before.
    static void activate(QWidget* window) {
        window->raise();
        window->activateWindow();
        waitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000);
        QApplication::setActiveWindow(window);
        settle();
    }

    // A recording whose live card holds several lines, a long answer and a catch-up.
    void startRecordingWithAnswers() {
        const QString answerText = QStringLiteral(
            "They settled on **Friday the 18th** for the launch, provided the pricing page is signed off "
            "by Wednesday.\n\n- Ana sends the new price sheet to finance before the end of the day.\n- "
            "Marcus checks that the onboarding emails mention the new plans and the discount for "
            "teams.\n- Nobody objected to moving the webinar to the week after, but legal still has to "
            "read the terms.");
        server.setHandler([answerText](const FakeHttpServer::Request& r) {
            if (r.path.endsWith("/audio/transcriptions"))
                return Response::json(QJsonObject{{"text", QStringLiteral("Let's ship on Friday.")}});
            return answer(answerText);
        });
        makeController(
            [this] { return std::make_unique<StillRecorder>(now.addSecs(-75), pcmToFloats(speechPcm())); });
        controller->start();
        ASSERT_TRUE(controller->isRecording());
        store.save(*controller->current());
        QFuture<void> slice = controller->transcribeLiveSlice();
        ASSERT_TRUE(waitFor([&] { return slice.isFinished(); }));
        QFuture<void> asked = controller->askLive(QStringLiteral(
            "What exactly did they decide about the launch date, and who has to do what before it?"));
        QFuture<void> summary = controller->catchMeUp();
        ASSERT_TRUE(waitFor([&] { return asked.isFinished() && summary.isFinished(); }));
        ASSERT_TRUE(controller->catchUp());
    }

    ShellWindows::Factories factories;
};

} // namespace talvoren::testing
