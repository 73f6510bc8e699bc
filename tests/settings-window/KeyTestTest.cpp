/*
 * Checks the key test behind the Test button of GeneralTab, first as a bare decision and then
 * through the live widget. KeyTest::route is asked directly what a base URL and key allow; the
 * other tests click the button of a tab whose settings start out pointing at a local
 * FakeHttpServer. An accepted click sets the status to testing, and the answer arrives later
 * through the event loop, so the tests wait before they read the KeyStatus and the label. Gates
 * hold answers back where their order matters.
 */
#include "settings-window/KeyTest.h"

#include "settings-window/GeneralTab.h"
#include "settings-window/SettingsFixture.h"
#include "support/FakeHttpServer.h"
#include "support/WaitFor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using testing::SettingsFixture;
using Response = FakeHttpServer::Response;

TEST(KeyTestTest, WhereAKeyMayGo) {
    struct Case {
        const char* baseURL;
        const char* key;
        KeyTest::Route route;
    };
    const Case cases[] = {
        {"https://api.groq.com/openai/v1", "gsk_1", KeyTest::Route::send},
        {"http://127.0.0.1:8000/v1", "k", KeyTest::Route::send},
        {"http://127.4.5.6:8000/v1", "k", KeyTest::Route::send},
        {"http://localhost:8000/v1", "k", KeyTest::Route::send},
        {"http://[::1]:8000/v1", "k", KeyTest::Route::send},
        {"http://models.example.com/v1", "", KeyTest::Route::send},
        {"http://models.example.com/v1", "k", KeyTest::Route::asksFirst},
        {"http://127.0.0.1.example.com/v1", "k", KeyTest::Route::asksFirst},
        {"http://localhostx:8000/v1", "k", KeyTest::Route::asksFirst},
        {"ftp://127.0.0.1/v1", "k", KeyTest::Route::unsupportedScheme},
        {"file:///etc", "", KeyTest::Route::unsupportedScheme},
        {"api.example.com/v1", "k", KeyTest::Route::badURL},
        {"", "", KeyTest::Route::badURL},
    };
    for (const Case& c : cases) {
        ProviderEndpoint endpoint;
        endpoint.baseURL = c.baseURL;
        endpoint.apiKey = c.key;
        EXPECT_EQ(KeyTest::route(endpoint), c.route) << c.baseURL;
    }
}

// The tab is declared last and so destroyed first, while the settings and the server it uses still
// exist.
struct KeyTestFixture : ::testing::Test {
    SettingsFixture f;
    FakeHttpServer server;
    std::unique_ptr<GeneralTab> tab;

    void SetUp() override {
        f.settings->setProvider(Provider::custom);
        f.settings->setBaseURL(server.url("/v1"));
        tab = std::make_unique<GeneralTab>(f.services());
    }
    QString statusText() const { return tab->findChild<QLabel*>("keyStatusText")->text(); }
    QPushButton* testButton() const { return tab->findChild<QPushButton*>("testKey"); }
    // True for every kind but testing, so it only tells something after a click that started a
    // test.
    bool waitForResult() {
        return testing::waitFor([&] { return tab->keyStatus().kind != KeyStatus::Kind::testing; });
    }
};

TEST_F(KeyTestFixture, EachAnswerOfTheProviderAsTheStatusLine) {
    struct Case {
        const char* name;
        Response response;
        KeyStatus status;
    };
    // 401 and 403 give the same words, and the server's own "bad key" is not shown. The 503 does
    // pass on the server's message, and a 200 whose body is not JSON counts as a failure.
    const QList<Case> cases{
        {"works", Response::json(QByteArray(R"({"data":[{"id":"whisper-1"}]})")), KeyStatus::ok()},
        {"rejected", Response::json(QByteArray(R"({"error":{"message":"bad key"}})"), 401),
         KeyStatus::failed("API key rejected: check it in Settings")},
        {"forbidden", Response::text("no", 403), KeyStatus::failed("API key rejected: check it in Settings")},
        {"rate limited", Response::text("slow down", 429),
         KeyStatus::failed("Rate limit reached: wait a moment, or switch to On-device in Settings")},
        {"server error", Response::json(QByteArray(R"({"error":{"message":"model overloaded"}})"), 503),
         KeyStatus::failed("API error 503: model overloaded")},
        {"not JSON", Response::text("<html>hi</html>", 200), KeyStatus::failed("Unexpected API response")},
    };
    f.settings->setApiKey("sk-local");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/v1/models", c.response);
        testButton()->click();
        // Read before the event loop runs again: the click itself has to switch the button and the
        // line.
        EXPECT_EQ(testButton()->text(), "Testing…");
        EXPECT_FALSE(testButton()->isEnabled());
        EXPECT_EQ(statusText(), "Checking…");
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(tab->keyStatus(), c.status);
        // An ok status is worded by the tab, while a failure shows its message unchanged.
        EXPECT_EQ(statusText(),
                  c.status.kind == KeyStatus::Kind::ok ? QString("Key works") : c.status.message);
        EXPECT_EQ(testButton()->text(), "Test");
    }
    const auto last = server.request(server.requestCount() - 1);
    EXPECT_EQ(last.method, "GET");
    EXPECT_EQ(last.header("Authorization"), QByteArray("Bearer sk-local"));

    // Editing the key returns the line to its idle form.
    tab->findChild<QLineEdit*>("apiKey")->setText("sk-new");
    // QLineEdit emits textEdited for the user's typing but not for setText, so the signal is sent
    // by hand.
    Q_EMIT tab->findChild<QLineEdit*>("apiKey")->textEdited("sk-new");
    EXPECT_EQ(statusText(), "Key saved in the keyring");
}

// Pressing Test keeps the keyboard off the fields while the test runs (typing must not replace
// the speech model's id), and the focus is back on Test when it ends.
TEST_F(KeyTestFixture, TheFocusStaysOffTheFieldsAndComesBackToTest) {
    f.settings->setShowAdvanced(true);
    f.settings->setApiKey("sk-local");
    server.reply("GET", "/v1/models", Response::json(QByteArray(R"({"data":[]})")));
    tab->resize(700, 900);
    // The widget has to count as shown, in an active window, before the button can hold the focus;
    // this attribute does that without a window on the screen.
    tab->setAttribute(Qt::WA_DontShowOnScreen);
    tab->show();
    QApplication::setActiveWindow(tab.get());
    testButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testButton()->hasFocus());
    // Disabling the focused button makes Qt move the focus to the next widget in the tab order,
    // which could be a field.
    testButton()->click();
    EXPECT_FALSE(testButton()->isEnabled());
    QCoreApplication::processEvents();
    const auto fieldFocused = [&] {
        QWidget* now = QApplication::focusWidget();
        return now && (qobject_cast<QLineEdit*>(now) || qobject_cast<QAbstractSpinBox*>(now));
    };
    EXPECT_FALSE(fieldFocused()) << QApplication::focusWidget()->objectName().toStdString();
    // A field reached by Tab selects its whole text, so a selection left behind would show that
    // the focus had passed through.
    for (QLineEdit* field : tab->findChildren<QLineEdit*>())
        EXPECT_FALSE(field->hasSelectedText()) << field->objectName().toStdString();
    ASSERT_TRUE(waitForResult());
    QCoreApplication::processEvents();
    EXPECT_TRUE(testButton()->hasFocus());
}

// No key is claimed where there is none: the status says the server is asked without one, and
// a server that answers is said to answer, not the key to work.
TEST_F(KeyTestFixture, ACustomServerWithoutAKeyIsAskedWithoutOne) {
    server.reply("GET", "/v1/models", Response::json(QByteArray(R"({"data":[]})")));
    EXPECT_EQ(statusText(), "No key: the server is asked without one");
    ASSERT_TRUE(testButton()->isEnabled());
    testButton()->click();
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(tab->keyStatus(), KeyStatus::ok());
    EXPECT_EQ(statusText(), "The server answers without a key");
    // The header has to be missing altogether, not sent with an empty key.
    EXPECT_FALSE(server.request(0).header("Authorization").has_value());
}

TEST_F(KeyTestFixture, AddressesThatCannotBeAskedFailAtOnce) {
    f.settings->setBaseURL("api.example.com/v1");
    // There is no wait here: the address is turned down before a request is made, so the status is
    // final when click returns.
    testButton()->click();
    EXPECT_EQ(tab->keyStatus(), KeyStatus::failed("Invalid API base URL"));

    // A key never goes unencrypted to another computer unless the user agrees.
    f.settings->setApiKey("sk-secret");
    f.settings->setBaseURL("http://models.example.invalid/v1");
    f.confirmAnswer = false;
    testButton()->click();
    // Exactly one host was asked about, so the malformed address before it raised no question.
    EXPECT_EQ(f.confirmedHosts, QStringList{"models.example.invalid"});
    EXPECT_EQ(tab->keyStatus().kind, KeyStatus::Kind::failed);
    EXPECT_TRUE(tab->keyStatus().message.startsWith("Not tested: models.example.invalid doesn't use https"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(KeyTestFixture, ASlowAnswerOvertakenByANewerTestNeverOverwritesIt) {
    auto gate = std::make_shared<testing::Gate>();
    // The first request gets the held success and the second the 401.
    server.reply("GET", "/v1/models",
                 QList<Response>{Response::json(QByteArray(R"({"data":[]})")).held(gate),
                                 Response::json(QByteArray(R"({"error":{"message":"nope"}})"), 401)});
    f.settings->setApiKey("sk-old");
    testButton()->click();
    // The first request must have reached the server before the second starts, or the two could
    // take each other's answers.
    ASSERT_TRUE(server.waitForInFlight(1));
    // The user corrects the key while the first test is still out and tests again.
    f.settings->setApiKey("sk-new");
    EXPECT_EQ(tab->keyStatus(), KeyStatus::idle());
    testButton()->click();
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(tab->keyStatus(), KeyStatus::failed("API key rejected: check it in Settings"));
    gate->open();
    ASSERT_TRUE(testing::waitFor([&] { return server.inFlight() == 0; }));
    // The server being done doesn't mean the tab has handled the answer; without this pause the
    // check could pass too early.
    testing::settle();
    EXPECT_EQ(tab->keyStatus(), KeyStatus::failed("API key rejected: check it in Settings"));

    // A provider change drops a test still out the same way.
    auto second = std::make_shared<testing::Gate>();
    server.reply("GET", "/v1/models", Response::json(QByteArray(R"({"data":[]})")).held(second));
    testButton()->click();
    ASSERT_TRUE(testing::waitFor([&] { return server.inFlight() == 1; }));
    f.settings->setProvider(Provider::groq);
    second->open();
    ASSERT_TRUE(testing::waitFor([&] { return server.inFlight() == 0; }));
    testing::settle();
    // Idle, not ok: the change of provider reset the line, and the late success was ignored.
    EXPECT_EQ(tab->keyStatus(), KeyStatus::idle());
}

} // namespace
} // namespace talvoren
