/*
 * Checks that the diagnostics view reads the dictation log when it is shown or refreshed and at no
 * other moment. Traces are recorded into a temporary folder, the writes are waited for, and the
 * view's summary is compared before and after each trigger. A recording file manager keeps the
 * requests that the log button makes.
 */
#include "settings-window/DiagnosticsSummary.h"

#include "settings-window/SettingsFixture.h"
#include "settings/Diagnostics.h"
#include "support/RecordingFileManager.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The outcome follows the error: without one the trace counts as inserted, with one as failed,
// which gives "1 failed" among the three recorded below.
DictationTrace trace(int transcribe, int polish, int total, std::optional<QString> error = std::nullopt) {
    DictationTrace t;
    t.date = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    t.app = "Notes";
    t.mode = "dictation";
    t.transcriber = "groq";
    t.cleanup = "rules";
    t.transcribeMs = transcribe;
    t.polishMs = polish;
    t.totalMs = total;
    t.outcome = error ? "failed" : "inserted";
    t.error = error;
    return t;
}

TEST(DiagnosticsSummaryTest, ReadsTheLogWhenShownAndOnRefreshOnly) {
    QTemporaryDir home;
    const QString logs = QDir(home.path()).filePath("logs");
    testing::RecordingFileManager files;
    DiagnosticsSummary view(logs, files);
    EXPECT_EQ(view.summary(), "No dictations recorded yet.");
    testing::buttonTitled(&view, "Show Log in File Manager")->click();
    // With nothing recorded the request is for the folder, which exists afterwards; once there is
    // a log, the same button asks for the file itself.
    EXPECT_EQ(files.requests, QStringList{"folder:" + logs});
    EXPECT_TRUE(QDir(logs).exists());

    Diagnostics::record(logs, trace(300, 100, 500));
    Diagnostics::record(logs, trace(500, 200, 900));
    Diagnostics::record(logs, trace(0, 0, 0, QString("No speech detected")));
    // Without this wait, the unchanged summary below could merely mean that the log was not
    // written yet.
    Diagnostics::waitForWrites();
    EXPECT_EQ(view.summary(), "No dictations recorded yet.");
    testing::buttonTitled(&view, "Refresh")->click();
    EXPECT_EQ(view.summary(), Diagnostics::summary(logs));
    EXPECT_TRUE(view.summary().startsWith("Last 3 dictations · 1 failed"));
    EXPECT_TRUE(view.findChild<QLabel*>("diagnosticsText")->textInteractionFlags() &
                Qt::TextSelectableByMouse);

    Diagnostics::record(logs, trace(100, 100, 300));
    Diagnostics::waitForWrites();
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    EXPECT_TRUE(view.summary().startsWith("Last 4 dictations"));
    testing::buttonTitled(&view, "Show Log in File Manager")->click();
    EXPECT_EQ(files.requests.last(), "item:" + QDir(logs).filePath("dictations.jsonl"));
}

} // namespace
} // namespace talvoren
