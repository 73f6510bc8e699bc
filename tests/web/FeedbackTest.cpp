/*
 * Checks the feedback form's rules for sending, the JSON body it builds, its behaviour after a
 * failed send, and the look of its view. The fixture's form posts through Insights to a fake HTTP
 * server, so a server error travels back into the form's status. The view test uses a form of its
 * own whose sender does nothing, because it is after pictures, not requests.
 */
#include "support/QtPrinters.h"
#include "support/FakeHttpServer.h"
#include "support/WaitFor.h"
#include "web/FeedbackForm.h"
#include "web/FeedbackView.h"
#include "web/Insights.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QStyleHints>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

class FeedbackTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    std::unique_ptr<HttpClient> http = HttpClients::create();
    const QJsonObject details{
        {"version", "0.1.0"}, {"engine", "groq"}, {"recent", "No dictations recorded yet."}};
    // Declared after the server, client and details that its two callbacks reach through this, so
    // it is destroyed before them.
    FeedbackForm form{
        [this](const QJsonObject& body) { Insights::post(*http, server.url("/api"), "feedback", body); },
        [this] { return details; }, QStringLiteral("0.1.0")};

    // Waits until the form is no longer sending, whether that ended well or badly; callers look at
    // sent and status to tell which. False means the wait ran out.
    bool sendAndWait() {
        form.send();
        return testing::waitFor([&] { return !form.sending(); });
    }
};

TEST_F(FeedbackTest, SendNeedsThreeVisibleCharacters) {
    const struct {
        const char* message;
        bool enabled;
    } cases[] = {{"ok", false}, {"   \n\n \t", false}, {"  abc \n", true}, {"Great app", true}};
    // Outer white space does not count: "  abc \n" has three characters left and may be sent, "ok"
    // has two, and the blank one none.
    for (const auto& c : cases) {
        form.setMessage(QString::fromLatin1(c.message));
        EXPECT_EQ(form.canSend(), c.enabled) << c.message;
    }
}

TEST_F(FeedbackTest, TheBodyCarriesOnlyWhatWasGiven) {
    form.setMessage(QStringLiteral("  abc \n"));
    form.setEmail(QStringLiteral(" \t "));
    form.setAttachDiagnostics(false);
    // The message goes out as typed, spaces included, although they do not count towards the
    // minimum. A blank email leaves its key out entirely, while a real one is trimmed.
    EXPECT_EQ(form.body(), (QJsonObject{{"message", "  abc \n"}, {"version", "0.1.0"}}));
    form.setEmail(QStringLiteral("  me@x.io\t"));
    form.setAttachDiagnostics(true);
    EXPECT_EQ(
        form.body(),
        (QJsonObject{
            {"message", "  abc \n"}, {"version", "0.1.0"}, {"email", "me@x.io"}, {"diagnostics", details}}));
}

TEST_F(FeedbackTest, AFailureKeepsTheFormAndASecondTryClearsIt) {
    // The two replies are served in turn: the first send fails with 500, the second succeeds.
    server.reply(
        "POST", "/api/feedback",
        {Response::json(QJsonObject{{"error", "Message too long"}}, 500), Response::json(QJsonObject{})});
    FeedbackView view(form, {});
    form.setMessage(QStringLiteral("It misheard me"));
    ASSERT_TRUE(sendAndWait());
    EXPECT_EQ(form.status(), QStringLiteral("Message too long"));
    EXPECT_FALSE(form.sent());
    EXPECT_EQ(form.message(), QStringLiteral("It misheard me"));
    // Sent without the waiting helper, to see the moment between: the old error is gone and the
    // send is under way.
    form.send();
    EXPECT_FALSE(form.status());
    EXPECT_TRUE(form.sending());
    ASSERT_TRUE(testing::waitFor([&] { return !form.sending(); }));
    EXPECT_TRUE(form.sent());
    EXPECT_EQ(server.request(1).json().value("message").toString(), QStringLiteral("It misheard me"));
}

// Renders the view in both desktop schemes; the form keeps its light look in either.
TEST_F(FeedbackTest, TheViewLooksTheSameInLightAndDark) {
    const QString out = qEnvironmentVariable("TALVOREN_VIEW_DIR");
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette original = QApplication::palette();
    QList<QImage> images;
    for (const bool dark : {false, true}) {
        QPalette palette = original;
        if (dark) {
            palette.setColor(QPalette::Window, QColor(30, 30, 30));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Base, QColor(20, 20, 20));
            palette.setColor(QPalette::Text, Qt::white);
        }
        QApplication::setPalette(palette);
        FeedbackForm local([](const QJsonObject&) {}, [] { return QJsonObject{}; }, QStringLiteral("0.1.0"));
        local.setMessage(dark ? QString() : QStringLiteral("The dictionary forgot a name."));
        local.setEmail(QStringLiteral("me@example.com"));
        FeedbackView view(local, {});
        const QImage image = view.grab().toImage();
        // A grab is in device pixels: at a ratio of 2 it measures 960 by 860, which divides back
        // to 480 by 430.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(480, 430));
        // Near-white backdrop in both schemes.
        EXPECT_GT(QColor(image.pixel(image.width() - 4, image.height() / 2)).lightness(), 235) << dark;
        if (!out.isEmpty()) image.save(QDir(out).filePath(dark ? "feedback-dark.png" : "feedback-light.png"));
        images << image;
        // The thank-you picture is made only when a folder is given. The dark form starts empty,
        // so it needs a message long enough to send.
        if (dark && !out.isEmpty()) {
            local.setMessage(QStringLiteral("Thanks"));
            local.send();
            ASSERT_TRUE(testing::waitFor([&] { return local.sent(); }));
            view.grab().toImage().save(QDir(out).filePath("feedback-thanks.png"));
        }
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace talvoren
