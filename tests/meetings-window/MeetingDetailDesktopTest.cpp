#include "MeetingsWindowFixture.h"

#include "cleanup/Chat.h"
#include "commitments/AgentInbox.h"
#include "commitments/CommitmentsServices.h"
#include "commitments/CommitmentsView.h"
#include "commitments/ProposalSheet.h"
#include "meetings-window/AskMeetingsView.h"
#include "meetings-window/LiveRecordingCard.h"
#include "meetings-window/LiveTranscript.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings-window/MeetingsView.h"
#include "meetings/FloatingCard.h"
#include "meetings/MeetingStore.h"
#include "platform/CalendarWriter.h"
#include "platform/FloatingWindow.h"
#include "support/FileMode.h"
#include "support/MemoryClipboard.h"
#include "support/MenuMarks.h"
#include "support/NotFiles.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/RecordingUrlOpener.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"
#include "ui/DeletionQuestion.h"
#include "ui/SettingsKit.h"
#include "ui/StreamingText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QThreadPool>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace talvoren {
namespace {

// A card drawn as a rounded rectangle on a clear window, as the floating cards are.
class RoundedContent : public QWidget {
public:
    RoundedContent() { setFixedSize(300, 120); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 46));
        p.drawRoundedRect(QRectF(rect()), 18, 18);
    }
};

TEST(FloatingCardShape, WithoutACompositorTheCardIsCutToWhatItDraws) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    if (FloatingWindow::compositing()) GTEST_SKIP() << "a compositor draws the clear corners itself";
    FloatingCard card(QStringLiteral("Shape probe"));
    auto* content = new RoundedContent;
    card.setContent(content);
    card.present(20, 20, 0);
    ASSERT_TRUE(testing::waitFor([&] { return !card.mask().isEmpty(); }, 5000));
    // No black corner stands outside the rounded card; its body stays.
    for (const QPoint corner : {QPoint(1, 1), QPoint(298, 1), QPoint(1, 118), QPoint(298, 118)})
        EXPECT_FALSE(card.mask().contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(card.mask().contains(QPoint(150, 60)));
    EXPECT_TRUE(card.mask().contains(QPoint(150, 2)));
    // The cut follows content that grows past the old shape.
    content->setFixedSize(300, 180);
    EXPECT_TRUE(testing::waitFor([&] { return card.mask().contains(QPoint(150, 170)); }, 5000));
    EXPECT_FALSE(card.mask().contains(QPoint(298, 178)));
    card.hide();
}

using testing::BodyStream;
using testing::FakeHttpServer;
using testing::Gate;
using testing::MeetingsWindowFixture;
using testing::waitFor;

// What a user's pointer and keyboard deliver to a widget of the X display.
namespace Input {
void mouseClick(QWidget* widget, Qt::MouseButton button) {
    const QPointF centre = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}
void keyClick(QWidget* widget, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}
void keyClicks(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        keyClick(widget, c == u' ' ? Qt::Key_Space : Qt::Key_A, QString(c));
}
bool qWaitForWindowExposed(QWidget* widget) {
    return waitFor([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
}
} // namespace Input

class MeetingDetailDesktop : public MeetingsWindowFixture {
protected:
    // Whether the window manager stacks a window of `pid` above our window `ours`.
    static bool stackedAbove(const testing::TalkKey& keys, qint64 pid, WId ours) {
        const QList<unsigned long> stack = keys.stacking();
        const qsizetype under = stack.indexOf(ours);
        for (const unsigned long window : keys.windowsOf(pid))
            if (stack.indexOf(window) > under && under >= 0) return true;
        return false;
    }

    // `body` on both desktops the suite runs: openbox alone, then under xcompmgr, with which the
    // window manager hands out the focus differently.
    void onEachDesktop(const std::function<void()>& body) {
        for (const bool composited : {false, true}) {
            SCOPED_TRACE(composited ? "with xcompmgr" : "openbox alone");
            QProcess compositor;
            if (composited && !FloatingWindow::compositing()) {
                ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                    << "xcompmgr is missing: scripts/setup --tests installs it";
                compositor.start(QStringLiteral("xcompmgr"), {});
                ASSERT_TRUE(waitFor([] { return FloatingWindow::compositing(); }, 15000))
                    << "xcompmgr did not take the screen";
            }
            body();
            if (compositor.state() != QProcess::NotRunning) {
                compositor.terminate();
                compositor.waitForFinished(15000);
            }
            if (HasFatalFailure()) return;
        }
    }

    // Its windows take the focus: no other test may be typing on the display meanwhile.
    testing::DesktopLock m_desktop;

    std::unique_ptr<MeetingDetail> show(const Meeting& m) {
        store.save(m);
        auto view = std::make_unique<MeetingDetail>(context, m);
        view->resize(760, 560);
        view->show();
        EXPECT_TRUE(Input::qWaitForWindowExposed(view.get()));
        return view;
    }
    QToolButton* chip(MeetingDetail& view, const QString& label) {
        for (QToolButton* c : view.speakerChips())
            if (c->property("speaker").toString() == label) return c;
        return nullptr;
    }
    static QAction* item(QPushButton* menu, const QString& text) {
        for (QAction* a : menu->menu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Another meeting of the list, to open in place of the one a test works on.
    Meeting otherMeeting() const {
        Meeting other = meeting("ready");
        other.id = QStringLiteral("m-other");
        other.title = QStringLiteral("Hiring sync");
        return other;
    }
    // The meetings window showing `started`, with otherMeeting() listed beside it.
    std::unique_ptr<MeetingsView> windowOn(const Meeting& started) {
        store.save(started);
        store.save(otherMeeting());
        auto window = std::make_unique<MeetingsView>(context, started.id);
        window->resize(1120, 720);
        window->show();
        EXPECT_TRUE(Input::qWaitForWindowExposed(window.get()));
        return window;
    }
    // Opens the meeting `id` in the window, once the view it replaces has gone.
    static bool openInstead(MeetingsView& window, const QString& id) {
        const QPointer<QWidget> leaving(window.detail());
        window.setSelection(id);
        return waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !leaving;
        });
    }
    // The question once its destructive button takes a click (a moment after it shows).
    QMessageBox* confirmation(QWidget& view) {
        QMessageBox* box = nullptr;
        waitFor([&] {
            auto* question = dynamic_cast<DeletionQuestion*>(view.findChild<QMessageBox*>("confirmDelete"));
            box = question;
            return question && question->isVisible() && question->deleteButton()->isEnabled();
        });
        return box;
    }
};

TEST_F(MeetingDetailDesktop, RenameCopyAndExportThroughTheWidgets) {
    auto view = show(meeting("ready"));
    EXPECT_EQ(view->titleLabel()->text(), "Pricing review / Q1");
    EXPECT_TRUE(view->dateLabel()->text().endsWith(" \u00b7 Zoom"));

    // Speaker chips: "You" cannot be renamed, a numbered speaker asks with an empty field.
    ASSERT_EQ(view->speakerChips().size(), 3);
    EXPECT_FALSE(chip(*view, "You")->isEnabled());
    Input::mouseClick(chip(*view, "Speaker 1"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return view->renamePopover() && view->renamePopover()->isVisible(); }));
    EXPECT_EQ(view->renamePopover()->field()->text(), "");
    Input::keyClicks(view->renamePopover()->field(), " Ana ");
    Input::keyClick(view->renamePopover()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !view->renamePopover(); }));
    EXPECT_TRUE(store.meeting("m-ready")->transcript.text().contains("[01:12] Ana: Okay"));
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0].first, "Ana");
    EXPECT_EQ(learned[0].second, VoicePrint(12, 0.5f));
    ASSERT_TRUE(chip(*view, "Ana"));
    Input::mouseClick(chip(*view, "Ana"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return view->renamePopover() && view->renamePopover()->isVisible(); }));
    EXPECT_EQ(view->renamePopover()->field()->text(), "Ana");
    view->renamePopover()->field()->clear();
    Input::mouseClick(view->renamePopover()->renameButton(), Qt::LeftButton);
    EXPECT_EQ(learned.size(), 1); // an empty name learns nothing and changes nothing
    EXPECT_TRUE(store.meeting("m-ready")->transcript.text().contains("Ana: Okay"));

    // Copy: the notes page copies the title and notes; the transcript page what it shows.
    Input::mouseClick(view->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "# Pricing review / Q1\n\n" + meeting("ready").notes);
    EXPECT_EQ(view->copyButton()->text(), "Copied");
    Input::mouseClick(view->tabPicker()->button(1), Qt::LeftButton);
    EXPECT_EQ(view->tab(), 1);
    EXPECT_TRUE(view->cleanButton());
    EXPECT_FALSE(view->cleanPicker());
    Input::mouseClick(view->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), store.meeting("m-ready")->transcript);

    // Export writes the exact Markdown where the dialog says, clean copy included.
    Meeting cleaned = *store.meeting("m-ready");
    cleaned.cleanTranscript = QStringLiteral("[00:04] You: So prices go up in March.");
    store.save(cleaned);
    ASSERT_TRUE(waitFor([&] { return view->cleanPicker(); }));
    Input::mouseClick(view->cleanPicker()->button(1), Qt::LeftButton);
    EXPECT_EQ(view->shownText(), cleaned.transcript);
    exportTo = dir.path();
    Input::mouseClick(view->exportButton(), Qt::LeftButton);
    QFile file(dir.filePath("Pricing review - Q1.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), MeetingsWindowText::exportMarkdown(cleaned, context.locale));
    EXPECT_EQ(testing::modeOf(file.fileName()), mode_t(0600)) << "the notes are the user's words";
    EXPECT_FALSE(view->error());

    // A failed export says so.
    exportTo = dir.filePath("missing/folder");
    Input::mouseClick(view->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(view->error());
    EXPECT_TRUE(view->error()->startsWith("Couldn't export the notes: "));

    // What stands where the notes are to go and is no file is left as it was, and said.
    for (const testing::NotAFile& kind : testing::notFiles) {
        SCOPED_TRACE(kind.name);
        const QString folder = dir.filePath(QString::fromLatin1(kind.name).replace(u' ', u'-'));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/Pricing review - Q1.md");
        const testing::Planted planted(target, kind.type);
        ASSERT_TRUE(planted.made());
        exportTo = folder;
        Input::mouseClick(view->exportButton(), Qt::LeftButton);
        ASSERT_TRUE(view->error());
        EXPECT_EQ(*view->error(),
                  QStringLiteral("Couldn't export the notes: Couldn't save %1: it isn't a regular file")
                      .arg(target));
        EXPECT_TRUE(planted.intact());
    }
}

TEST_F(MeetingDetailDesktop, DeleteOnlyFinishedMeetingsAndOnlyAfterAsking) {
    for (const char* kind : {"recording", "processing"}) {
        auto busy = show(meeting(QString::fromUtf8(kind)));
        EXPECT_FALSE(busy->deleteButton()->isVisible()) << kind;
    }
    auto view = show(meeting("ready"));
    ASSERT_TRUE(view->deleteButton()->isVisible());
    Input::mouseClick(view->deleteButton(), Qt::LeftButton);
    QMessageBox* box = confirmation(*view);
    ASSERT_TRUE(box);
    box->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(store.meeting("m-ready"));

    Input::mouseClick(view->deleteButton(), Qt::LeftButton);
    box = confirmation(*view);
    ASSERT_TRUE(box);
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Delete") remove = b;
    ASSERT_TRUE(remove);
    // Processing started while the question was open: nothing is removed from under it.
    ProcessingRegistry::insert("m-ready");
    remove->click();
    EXPECT_TRUE(store.meeting("m-ready"));
    ProcessingRegistry::remove("m-ready");
    Input::mouseClick(view->deleteButton(), Qt::LeftButton);
    box = confirmation(*view);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Delete") b->click();
    EXPECT_FALSE(store.meeting("m-ready"));
}

TEST_F(MeetingDetailDesktop, RetryOnlyWhileAudioRemains) {
    auto withoutAudio = show(meeting("failed"));
    EXPECT_FALSE(withoutAudio->retryButton());
    EXPECT_TRUE(withoutAudio->deleteButton()->isVisible());

    const Meeting interrupted = meeting("interrupted");
    store.save(interrupted);
    QFile track(store.folder(interrupted.id) + "/you.m4a");
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    track.write("audio");
    track.close();
    auto view = show(interrupted);
    ASSERT_TRUE(view->retryButton());
    Input::mouseClick(view->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(processedMutex);
        return processed == QStringList{interrupted.id};
    }));
}

TEST_F(MeetingDetailDesktop, LongOperationsRunOffTheMainThreadAndCanBeCancelled) {
    Meeting named = meeting("ready");
    named.calendarTitle = QStringLiteral("Pricing review / Q1");
    auto view = show(named);
    EXPECT_EQ(view->templateMenu()->text(), "General");
    EXPECT_FALSE(item(view->templateMenu(), "General (current)")->isEnabled());
    // General and Create keep their menu marks beside their words.
    EXPECT_EQ(testing::expectMenuMarksBesideTheirText(*view), 2);

    // A rewrite held by the provider shows its status and disables the model tools.
    auto gate = std::make_shared<Gate>();
    server.reply("POST", chatPath,
                 QList<Response>{answer("# Better title\n\n## Needs\nLower prices.").held(gate),
                                 answer("Hi Ana, thanks for today.")});
    item(view->templateMenu(), "Sales call")->trigger();
    EXPECT_EQ(view->working(), "Rewriting as sales call notes\u2026");
    EXPECT_FALSE(view->templateMenu()->isEnabled());
    EXPECT_FALSE(view->createMenu()->isEnabled());
    EXPECT_TRUE(view->copyButton()->isEnabled());
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !view->working(); }));
    const Meeting rewritten = *store.meeting(named.id);
    EXPECT_EQ(rewritten.notes, "## Needs\nLower prices.");
    EXPECT_EQ(rewritten.templateKind, MeetingTemplate::sales);
    EXPECT_EQ(rewritten.title, "Pricing review / Q1"); // named after its calendar event
    ASSERT_TRUE(waitFor([&] { return view->templateMenu()->text() == "Sales call"; }));
    EXPECT_FALSE(item(view->templateMenu(), "Sales call (current)")->isEnabled());

    // A tool's result opens the sheet; its Copy turns into Copied.
    item(view->createMenu(), "Follow-up email")->trigger();
    EXPECT_EQ(view->working(), "Writing follow-up email\u2026");
    ASSERT_TRUE(waitFor([&] { return view->resultSheet() && view->resultSheet()->isVisible(); }));
    EXPECT_EQ(view->resultSheet()->windowTitle(), "Follow-up email");
    Input::mouseClick(view->resultSheet()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "Hi Ana, thanks for today.");
    EXPECT_EQ(view->resultSheet()->copyButton()->text(), "Copied");
    Input::mouseClick(view->resultSheet()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !view->resultSheet(); }));

    // A failing model shows its sentence; the meeting stays as it was.
    server.reply("POST", chatPath,
                 Response::json(QJsonObject{{"error", QJsonObject{{"message", "Invalid API key"}}}}, 401));
    item(view->createMenu(), "Slack summary")->trigger();
    ASSERT_TRUE(waitFor([&] { return view->error().has_value(); }));
    EXPECT_FALSE(view->working());
    EXPECT_FALSE(view->resultSheet());

    // Cancel: the status goes at once and the late result is dropped.
    auto late = std::make_shared<Gate>();
    server.reply("POST", chatPath, answer("# Late\n\n## Notes\nNever shown.").held(late));
    item(view->templateMenu(), "Lecture")->trigger();
    EXPECT_FALSE(view->error()); // a new operation clears the last error
    ASSERT_TRUE(view->cancelButton()->isVisible());
    Input::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(view->working());
    EXPECT_TRUE(view->templateMenu()->isEnabled());
    late->open();
    // The work has ended and its hand-back has run.
    ASSERT_TRUE(testing::waitForIdlePool());
    EXPECT_EQ(store.meeting(named.id)->templateKind, MeetingTemplate::sales);
}

// A tool's answer that comes once the user has gone on in another program waits beside it: that
// program keeps the keyboard, and the Return typed there copies nothing over the user's
// clipboard, as the sheet's Copy would.
TEST_F(MeetingDetailDesktop, AToolsLateAnswerWaitsBesideTheProgramTheUserWentTo) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    onEachDesktop([&] {
        auto view = show(meeting("ready"));
        auto gate = std::make_shared<Gate>();
        server.reply("POST", chatPath, QList<Response>{answer("Hi Ana, thanks for today.").held(gate)});
        item(view->createMenu(), "Follow-up email")->trigger();
        ASSERT_EQ(view->working(), "Writing follow-up email\u2026");
        testing::ProbeWindow program;
        ASSERT_TRUE(program.start(QStringLiteral("The user's program")));
        testing::TalkKey keys;
        ASSERT_TRUE(keys.isOpen());
        ASSERT_TRUE(keys.waitForActive(program.pid()));
        ASSERT_TRUE(waitFor([&] { return stackedAbove(keys, program.pid(), view->winId()); }));
        // The app has seen its window lose the keyboard: Qt tells it a moment after the X server.
        ASSERT_TRUE(waitFor([&] { return !view->isActiveWindow(); }));
        QApplication::clipboard()->setText(QStringLiteral("the user's own"));
        gate->open();
        ASSERT_TRUE(waitFor([&] { return view->resultSheet() && view->resultSheet()->isVisible(); }));
        ASSERT_TRUE(waitFor([&] {
            return keys.windowsOf(QCoreApplication::applicationPid()).contains(view->resultSheet()->winId());
        }));
        ASSERT_TRUE(waitFor([&] { return view->resultSheet()->windowHandle()->isExposed(); }));
        EXPECT_EQ(keys.activePid(), program.pid())
            << "it took the focus: " << keys.keyboardFocus().toStdString();
        // The sheet belongs to the meeting's window: the window manager raises none with it.
        EXPECT_TRUE(stackedAbove(keys, program.pid(), view->winId())) << "the meeting's window came up";
        ASSERT_TRUE(keys.type(QStringLiteral("ok")));
        keys.tap(testing::TalkKey::returnKey);
        EXPECT_TRUE(waitFor([&] {
            return program.send(QStringLiteral("value")) == QStringLiteral("value ok");
        })) << "the keys went elsewhere: "
            << keys.keyboardFocus().toStdString();
        EXPECT_EQ(keys.activePid(), program.pid()) << "after: " << keys.keyboardFocus().toStdString();
        EXPECT_TRUE(stackedAbove(keys, program.pid(), view->winId())) << "after";
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::clipboard()->text(), "the user's own");
        EXPECT_EQ(view->resultSheet()->copyButton()->text(), "Copy");
        EXPECT_EQ(view->resultSheet()->windowTitle(), "Follow-up email");
    });
}

// The agent's next step that comes once the user has gone on in another program waits beside it,
// as the tool's answer above does: that program keeps the keyboard, and the Return typed there
// approves nothing (the sheet's default would open the draft in Mail).
TEST_F(MeetingDetailDesktop, ANextStepThatComesLateWaitsBesideTheProgramTheUserWentTo) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    int pass = 0;
    onEachDesktop([&] {
        ++pass;
        CommitmentsView::clearCache();
        store.save(meeting("ready"));
        settings.setProvider(Provider::custom);
        settings.setBaseURL(server.url());
        settings.setSmartModel(QStringLiteral("smart-model"));
        auto gate = std::make_shared<Gate>();
        const QString draft =
            R"({"to":"ana@acme.test","subject":"The price sheet","body":"Hi Ana,\nhere it is."})";
        // The agent's request is the one that offers tools; it drafts the email.
        server.setHandler([gate, draft](const FakeHttpServer::Request& request) {
            if (!request.json().contains("tools")) return Response::json(QJsonObject{}, 400);
            const QJsonObject call{{"type", "function"},
                                   {"function", QJsonObject{{"name", "draft_email"}, {"arguments", draft}}}};
            const QJsonObject message{
                {"role", "assistant"}, {"content", QJsonValue()}, {"tool_calls", QJsonArray{call}}};
            return Response::json(QJsonObject{{"model", "smart-model"},
                                              {"choices", QJsonArray{QJsonObject{{"message", message}}}}})
                .held(gate);
        });
        testing::RecordingUrlOpener opener;
        testing::MemoryClipboard clipboard;
        CommitmentsView::Services services =
            CommitmentsServices::app(settings, {&opener, &CalendarWriters::system(), &clipboard});
        services.organize = nullptr;
        const QString inbox = dir.filePath(QStringLiteral("agent-inbox-%1.json").arg(pass));
        services.inboxPath = inbox;
        services.commitmentsFile = dir.filePath(QStringLiteral("commitments-%1.json").arg(pass));
        CommitmentsView view(store, standard, services, nullptr);
        view.setWindowTitle(QStringLiteral("Open commitments"));
        view.resize(760, 560);
        view.show();
        ASSERT_TRUE(Input::qWaitForWindowExposed(&view));
        view.load(false);
        ASSERT_FALSE(view.items().isEmpty());
        view.nextStep(view.items().first());
        // The agent works off the main thread but asks things of it: the loop turns meanwhile.
        ASSERT_TRUE(waitFor([&] { return server.inFlight() == 1; }))
            << view.note().value_or(QString()).toStdString();
        testing::ProbeWindow program;
        ASSERT_TRUE(program.start(QStringLiteral("The user's program")));
        testing::TalkKey keys;
        ASSERT_TRUE(keys.isOpen());
        ASSERT_TRUE(keys.waitForActive(program.pid()));
        ASSERT_TRUE(waitFor([&] { return stackedAbove(keys, program.pid(), view.winId()); }));
        ASSERT_TRUE(waitFor([&] { return !view.isActiveWindow(); }));
        gate->open();
        ASSERT_TRUE(waitFor([&] { return view.sheet() && view.sheet()->isVisible(); }))
            << view.note().value_or(QString()).toStdString();
        ASSERT_TRUE(waitFor([&] {
            return keys.windowsOf(QCoreApplication::applicationPid()).contains(view.sheet()->winId());
        }));
        ASSERT_TRUE(waitFor([&] { return view.sheet()->windowHandle()->isExposed(); }));
        EXPECT_EQ(keys.activePid(), program.pid())
            << "it took the focus: " << keys.keyboardFocus().toStdString();
        EXPECT_TRUE(stackedAbove(keys, program.pid(), view.winId())) << "the commitments window came up";
        ASSERT_TRUE(keys.type(QStringLiteral("ok")));
        keys.tap(testing::TalkKey::returnKey);
        EXPECT_TRUE(waitFor([&] {
            return program.send(QStringLiteral("value")) == QStringLiteral("value ok");
        })) << "the keys went elsewhere: "
            << keys.keyboardFocus().toStdString();
        EXPECT_EQ(keys.activePid(), program.pid()) << "after: " << keys.keyboardFocus().toStdString();
        QCoreApplication::processEvents();
        // Unanswered: nothing went to Mail, the step still waits in the inbox and in its sheet.
        EXPECT_TRUE(opener.urls.isEmpty()) << opener.urls.value(0).toString().toStdString();
        EXPECT_FALSE(view.sheet()->isRunning());
        EXPECT_TRUE(view.sheet()->isVisible());
        EXPECT_EQ(view.sheet()->proposal().to, "ana@acme.test");
        EXPECT_EQ(AgentInbox::load(inbox).size(), 1);
        // Once the user turns to it, Return there puts the step off: only a click approves.
        auto* approve = view.sheet()->findChild<QPushButton*>(QStringLiteral("approve"));
        auto* later = view.sheet()->findChild<QPushButton*>(QStringLiteral("notNow"));
        ASSERT_TRUE(approve && later);
        EXPECT_FALSE(approve->isDefault() || approve->autoDefault());
        EXPECT_TRUE(later->isDefault());
    });
}

// A rewrite or a clean-up still with the model when the user opens another meeting is not
// thrown away: the result is saved to the meeting it started on, and coming back shows it.
TEST_F(MeetingDetailDesktop, AModelOperationOutlivesItsViewAndSavesToItsMeeting) {
    struct Case {
        const char* name;
        std::function<void(MeetingDetail&)> begin;
        QString answer;
        std::function<bool(const Meeting&)> saved;
        std::function<bool(MeetingDetail&)> shown;
    };
    const Case cases[] = {
        {"the notes rewritten as a template",
         [](MeetingDetail& view) { item(view.templateMenu(), "Sales call")->trigger(); },
         "# Better title\n\n## Needs\nLower prices.",
         [](const Meeting& m) {
             return m.notes == "## Needs\nLower prices." && m.templateKind == MeetingTemplate::sales;
         },
         [](MeetingDetail& view) { return view.shownText().contains("Lower prices."); }},
        {"the transcript made grammatically correct",
         [](MeetingDetail& view) {
             Input::mouseClick(view.tabPicker()->button(1), Qt::LeftButton);
             ASSERT_TRUE(view.cleanButton());
             Input::mouseClick(view.cleanButton(), Qt::LeftButton);
         },
         // The model's answer keeps every line and speaker, as a clean-up must to be taken.
         meeting("ready").transcript.text(), [](const Meeting& m) { return m.cleanTranscript.has_value(); },
         [](MeetingDetail& view) { return view.cleanPicker() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Meeting started = meeting("ready");
        const Meeting other = otherMeeting();
        const auto window = windowOn(started);
        auto* view = qobject_cast<MeetingDetail*>(window->detail());
        ASSERT_TRUE(view);
        auto gate = std::make_shared<Gate>();
        const auto letGo = qScopeGuard([gate] { gate->open(); }); // a failed check must not leave it held
        server.reply("POST", chatPath, QList<Response>{answer(c.answer).held(gate)});
        ASSERT_NO_FATAL_FAILURE(c.begin(*view));
        ASSERT_TRUE(view->working());

        // Another meeting is opened, and its view replaces this one, while the model still works.
        ASSERT_TRUE(openInstead(*window, other.id));
        gate->open();
        ASSERT_TRUE(waitFor([&] { return c.saved(*store.meeting(started.id)); }));
        EXPECT_EQ(store.meeting(other.id)->notes, other.notes);

        window->setSelection(started.id);
        auto* back = qobject_cast<MeetingDetail*>(window->detail());
        ASSERT_TRUE(back);
        if (c.name == std::string("the transcript made grammatically correct"))
            Input::mouseClick(back->tabPicker()->button(1), Qt::LeftButton);
        EXPECT_TRUE(c.shown(*back)) << back->shownText().toStdString();
        EXPECT_FALSE(back->working());
    }
}

// A meeting deleted while the model still rewrites its notes or cleans its transcript stays deleted
// when the answer comes: its folder is not made again and it is not listed again. Coming back to
// the meeting while the model works shows the operation still running, its menus closed to more.
TEST_F(MeetingDetailDesktop, AMeetingDeletedWhileTheModelWorksStaysDeleted) {
    struct Case {
        const char* name;
        std::function<void(MeetingDetail&)> begin;
        QString status;
        bool comeBack; // deleted from a view opened again while the model works
    };
    const auto rewrite = [](MeetingDetail& view) { item(view.templateMenu(), "Sales call")->trigger(); };
    const auto cleanUp = [](MeetingDetail& view) {
        Input::mouseClick(view.tabPicker()->button(1), Qt::LeftButton);
        ASSERT_TRUE(view.cleanButton());
        Input::mouseClick(view.cleanButton(), Qt::LeftButton);
    };
    const Case cases[] = {
        {"a rewrite, deleted from its view", rewrite, "Rewriting as sales call notes\u2026", false},
        {"a rewrite, deleted after coming back", rewrite, "Rewriting as sales call notes\u2026", true},
        {"a clean copy, deleted after coming back", cleanUp,
         "Making the transcript grammatically correct\u2026", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Meeting started = meeting("ready");
        const Meeting other = otherMeeting();
        const QString folder = store.folder(started.id);
        const auto window = windowOn(started);
        auto* view = qobject_cast<MeetingDetail*>(window->detail());
        ASSERT_TRUE(view);
        auto gate = std::make_shared<Gate>();
        const auto letGo = qScopeGuard([gate] { gate->open(); });
        server.reply(
            "POST", chatPath,
            QList<Response>{answer("# Back again\n\n## Notes\nThe deleted meeting's notes.").held(gate)});
        ASSERT_NO_FATAL_FAILURE(c.begin(*view));
        EXPECT_EQ(view->working(), c.status);
        ASSERT_TRUE(server.waitForInFlight(1)) << "the model never had the request";

        if (c.comeBack) {
            ASSERT_TRUE(openInstead(*window, other.id));
            window->setSelection(started.id);
            view = qobject_cast<MeetingDetail*>(window->detail());
            ASSERT_TRUE(view);
            EXPECT_EQ(view->working(), c.status);
            EXPECT_TRUE(view->cancelButton()->isVisibleTo(view));
            EXPECT_FALSE(view->templateMenu()->isEnabled());
            EXPECT_FALSE(view->createMenu()->isEnabled());
        }
        // Delete stays at hand while the model works.
        ASSERT_TRUE(waitFor([&] { return view->deleteButton()->isVisible(); }));
        Input::mouseClick(view->deleteButton(), Qt::LeftButton);
        QMessageBox* box = confirmation(*window);
        ASSERT_TRUE(box);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Delete") b->click();
        ASSERT_FALSE(store.meeting(started.id));
        ASSERT_FALSE(QFileInfo::exists(folder));

        // The model answers; its answer has been handed back once nothing is left to run.
        gate->open();
        ASSERT_TRUE(waitFor([&] { return server.inFlight() == 0; }));
        ASSERT_TRUE(testing::waitForIdlePool());
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the deleted meeting's folder was made again";
        EXPECT_FALSE(store.meeting(started.id));
        store.reload();
        EXPECT_FALSE(store.meeting(started.id));
        EXPECT_EQ(store.meeting(other.id)->notes, other.notes);
        store.remove(other);
    }
}

TEST_F(MeetingDetailDesktop, TheChatStreamsAnAnswerWithItsSources) {
    fill();
    const QList<Meeting> meetings = store.meetings();
    QString opened;
    AskMeetingsView view(context, [&](const QString& id) { opened = id; });
    view.resize(760, 600);
    view.show();
    ASSERT_TRUE(Input::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.suggestionButtons().size(), 4);
    EXPECT_TRUE(view.newChatButton()->isHidden());

    // Too short, even padded.
    Input::keyClicks(view.field(), "  hi  ");
    EXPECT_FALSE(view.sendButton()->isEnabled());
    Input::keyClick(view.field(), Qt::Key_Return);
    EXPECT_TRUE(view.turns().isEmpty());
    view.field()->clear();

    auto body = std::make_shared<BodyStream>();
    server.reply("POST", chatPath, Response::streamed(body));
    const QString cite = Knowledge::label(meetings[0], context.locale);
    Input::mouseClick(view.suggestionButtons()[3], Qt::LeftButton);
    ASSERT_EQ(view.turns().size(), 1);
    EXPECT_EQ(view.turns()[0].question, "Summarise my last meeting");
    EXPECT_TRUE(view.isAsking());
    EXPECT_TRUE(view.isStatusRowShown());
    EXPECT_TRUE(view.suggestionButtons().isEmpty());
    EXPECT_FALSE(view.sendButton()->isEnabled());

    body->write(delta("The launch "));
    ASSERT_TRUE(waitFor([&] { return view.turns()[0].answer == "The launch"; }));
    EXPECT_FALSE(view.isStatusRowShown());
    body->write(delta("moves [" + cite + "]."));
    body->close();
    ASSERT_TRUE(waitFor([&] { return !view.isAsking(); }));
    EXPECT_EQ(view.turns()[0].answer, "The launch moves [" + cite + "].");
    const QList<Meeting> sources = view.turns()[0].sources;
    ASSERT_FALSE(sources.isEmpty());
    ASSERT_EQ(view.chips().size(), sources.size());
    EXPECT_EQ(view.chips()[0]->text(), Knowledge::label(sources[0], context.locale));
    ASSERT_EQ(view.badges().size(), 1);
    EXPECT_TRUE(view.badges()[0].startsWith("smart-model \u00b7 127.0.0.1 \u00b7 "));
    EXPECT_TRUE(view.badges()[0].endsWith(" s"));
    Input::mouseClick(view.chips()[0], Qt::LeftButton);
    EXPECT_EQ(opened, sources[0].id);

    // A failure stays in the conversation, red, and goes along as history.
    server.reply("POST", chatPath,
                 Response::json(QJsonObject{{"error", QJsonObject{{"message", "Invalid API key"}}}}, 401));
    Input::keyClicks(view.field(), "  and who owns that?  ");
    Input::keyClick(view.field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !view.isAsking(); }));
    ASSERT_EQ(view.turns().size(), 2);
    EXPECT_EQ(view.turns()[1].question, "and who owns that?");
    EXPECT_TRUE(view.turns()[1].failed);
    EXPECT_FALSE(view.turns()[1].answer.isEmpty());

    // New chat while a request runs: the late answer is dropped.
    auto gate = std::make_shared<Gate>();
    server.reply("POST", chatPath, answer("Late answer.").held(gate));
    const qsizetype count = server.requestCount();
    Input::keyClicks(view.field(), "what next");
    Input::mouseClick(view.sendButton(), Qt::LeftButton);
    ASSERT_TRUE(view.isAsking());
    EXPECT_TRUE(server.waitForRequests(count + 1));
    const QByteArray sent = server.request(server.requestCount() - 1).body;
    EXPECT_TRUE(sent.contains("and who owns that?"));
    Input::mouseClick(view.newChatButton(), Qt::LeftButton);
    EXPECT_TRUE(view.turns().isEmpty());
    EXPECT_TRUE(view.isStatusRowShown());
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !view.isAsking(); }));
    EXPECT_TRUE(view.turns().isEmpty());
    EXPECT_EQ(view.suggestionButtons().size(), 4);
}

// A long answer streaming in keeps its newest lines in view as it grows past the window, however
// late the conversation's layout runs; once the user scrolls away, a resize leaves them there.
TEST_F(MeetingDetailDesktop, AStreamingAnswerKeepsItsEndInView) {
    fill();
    AskMeetingsView view(context, nullptr);
    view.resize(760, 600);
    view.show();
    ASSERT_TRUE(Input::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
    auto body = std::make_shared<BodyStream>();
    server.reply("POST", chatPath, Response::streamed(body));
    Input::keyClicks(view.field(), "What did we decide?");
    Input::keyClick(view.field(), Qt::Key_Return);
    QString sent;
    for (int piece = 0; piece < 12; ++piece) {
        SCOPED_TRACE(piece);
        sent += QStringLiteral("Paragraph %1 of the answer, long enough to wrap over two lines at this "
                               "width of the window, and then it goes on a little further.\n\n")
                    .arg(piece);
        body->write(delta(sent.mid(sent.lastIndexOf(QStringLiteral("Paragraph")))));
        ASSERT_TRUE(waitFor([&] { return view.turns()[0].answer == sent.trimmed(); }));
        ASSERT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }))
            << bar->value() << " of " << bar->maximum();
    }
    EXPECT_GT(bar->maximum(), 0) << "the answer never grew past the window";
    body->close();
    ASSERT_TRUE(waitFor([&] { return !view.isAsking(); }));
    ASSERT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }));

    // An answer that comes whole, as long, after the first.
    server.reply("POST", chatPath, answer(sent.trimmed()));
    Input::keyClicks(view.field(), "And then?");
    Input::keyClick(view.field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !view.isAsking(); }));
    EXPECT_EQ(view.turns().value(1).answer, sent.trimmed());
    ASSERT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }))
        << bar->value() << " of " << bar->maximum();

    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    view.resize(700, 560);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    // The wheel over an answer scrolls the conversation, as over any other part of it.
    testing::TalkKey x;
    ASSERT_TRUE(x.isOpen());
    const QPoint over = view.findChild<StreamingText*>()->mapToGlobal(QPoint(20, 10));
    x.wheel(over.x(), over.y(), 3);
    EXPECT_TRUE(waitFor([&] { return bar->value() > 0; }));
}

// The app's recorder, whose live sound reaches a slice only once the test lets it: the slice then
// holds all the speech played, however slowly a busy machine carried it to the recorder.
class GatheringRecorder : public MeetingController::Recorder {
public:
    explicit GatheringRecorder(std::unique_ptr<MeetingController::Recorder> recorder)
        : m_recorder(std::move(recorder)) {}

    void start(const QString& folder, const QString& micUID) override {
        m_recorder->onMicChanged = [this](const QString& name) {
            if (onMicChanged) onMicChanged(name);
        };
        m_recorder->onMicFailed = [this](const QString& sentence) {
            if (onMicFailed) onMicFailed(sentence);
        };
        m_recorder->start(folder, micUID);
    }
    MeetingRecorder::Stopped stop() override { return m_recorder->stop(); }
    MeetingRecorder::Live drainLive() override {
        gather();
        if (!m_released) return {};
        return std::exchange(m_gathered, {});
    }
    QDateTime startedAt() const override { return m_recorder->startedAt(); }
    bool capturesSystemAudio() const override { return m_recorder->capturesSystemAudio(); }
    QStringList sources() const override { return m_recorder->sources(); }
    std::optional<MeetingController::Side> mic() const override { return m_recorder->mic(); }
    std::optional<MeetingController::Side> call() const override { return m_recorder->call(); }

    // Takes what the recorder heard so far; the energy of the microphone's sound gathered.
    double gather() {
        const MeetingRecorder::Live live = m_recorder->drainLive();
        m_gathered.mic.insert(m_gathered.mic.end(), live.mic.begin(), live.mic.end());
        m_gathered.call.insert(m_gathered.call.end(), live.call.begin(), live.call.end());
        for (const float sample : live.mic)
            m_energy += double(sample) * double(sample);
        return m_energy;
    }
    void release() { m_released = true; }

private:
    std::unique_ptr<MeetingController::Recorder> m_recorder;
    MeetingRecorder::Live m_gathered;
    double m_energy = 0;
    bool m_released = false;
};

double energy(const QByteArray& pcm) {
    double sum = 0;
    for (const float sample : testing::pcmToFloats(pcm))
        sum += double(sample) * double(sample);
    return sum;
}

// A real recording on the private sound server: the card's meters hear the microphone, the live
// lines come from the provider, and its stop button stops only the recording it shows.
TEST_F(MeetingDetailDesktop, TheLiveCardShowsAndStopsItsOwnRecording) {
    if (!testing::VirtualMic::serverAvailable()) return;
    const testing::ServerDefaultsLock defaults;
    auto mic = testing::VirtualMic::create();
    ASSERT_TRUE(mic);
    server.setHandler([](const FakeHttpServer::Request& r) {
        if (r.path.endsWith("/audio/transcriptions"))
            return Response::json(QJsonObject{{"text", "Let's ship on Friday."}});
        return answer("- Shipping Friday.");
    });
    GatheringRecorder* live = nullptr;
    micUID = mic->uid();
    makeController([&] {
        auto made = std::make_unique<GatheringRecorder>(soundServerRecorder());
        live = made.get();
        return made;
    });
    context.now = [] { return QDateTime::currentDateTime(); };

    // A card left over for a meeting that is not recording never starts one.
    Meeting stale = meeting("recording");
    auto staleView = show(stale);
    ASSERT_TRUE(staleView->liveCard());
    EXPECT_FALSE(staleView->liveCard()->stopButton()->isEnabled());
    staleView->liveCard()->stopButton()->click();
    EXPECT_EQ(toggles, 0);
    EXPECT_FALSE(controller->isRecording());

    const auto message = controller->start();
    ASSERT_TRUE(controller->isRecording()) << message.value_or("").toStdString();
    controller->setTemplate(MeetingTemplate::standup);
    auto view = show(*controller->current());
    LiveRecordingCard* card = view->liveCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->transcript());
    EXPECT_EQ(card->templatePicker()->currentText(), "Standup");
    EXPECT_EQ(card->templateDescription()->text(), "Done, doing and blocked, by person");
    EXPECT_FALSE(card->transcript()->catchUpButton()->isEnabled());

    mic->play(testing::speechPcm());
    ASSERT_TRUE(waitFor([&] {
        controller->refreshStatus();
        return card->micMeter()->stateWord() == "Hearing";
    }));
    EXPECT_EQ(card->micMeter()->accessibleName(), "You: hearing sound");
    // One slice holds the whole speech once it has all reached the recorder, which is a little
    // after the meter heard it (the silence filling the gaps adds no energy).
    const double played = energy(testing::speechPcm());
    ASSERT_TRUE(waitFor([&] { return live->gather() >= 0.99 * played; }))
        << live->gather() << " of " << played;
    live->release();
    QFuture<void> slice = controller->transcribeLiveSlice();
    ASSERT_TRUE(waitFor([&] { return slice.isFinished(); }));
    ASSERT_FALSE(card->transcript()->shownLines().isEmpty());
    EXPECT_EQ(card->transcript()->shownLines().first(), "<b>You</b>: Let's ship on Friday.");
    EXPECT_TRUE(card->transcript()->catchUpButton()->isEnabled());

    // The question box: a blank question adds nothing; an asked one waits, then shows its answer.
    Input::keyClicks(card->transcript()->ask()->field(), "   ");
    EXPECT_FALSE(card->transcript()->ask()->askButton()->isEnabled());
    Input::keyClick(card->transcript()->ask()->field(), Qt::Key_Return);
    EXPECT_TRUE(controller->liveAnswers().isEmpty());
    Input::keyClicks(card->transcript()->ask()->field(), "When do we ship?");
    Input::keyClick(card->transcript()->ask()->field(), Qt::Key_Return);
    EXPECT_TRUE(card->transcript()->ask()->field()->text().isEmpty());
    ASSERT_TRUE(waitFor([&] {
        const auto answers = controller->liveAnswers();
        return !answers.isEmpty() && answers.last().answer;
    }));
    EXPECT_EQ(card->transcript()->ask()->shownQuestions(), QStringList{"When do we ship?"});

    EXPECT_TRUE(card->stopButton()->isEnabled());
    EXPECT_NE(card->elapsedLabel()->text(), "");
    const QString id = controller->current()->id;
    Input::mouseClick(card->stopButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(processedMutex);
        return processed == QStringList{id};
    }));
    EXPECT_FALSE(controller->isRecording());
}

} // namespace
} // namespace talvoren
