// The home window's long lists as a user meets them, on the display it is given (Xvfb with a
// window manager inside scripts/with-services): opening the Meetings page over 5,000 meetings,
// one search keystroke there, and one search keystroke in a full history of 500 dictations.
// Each time runs until the window has painted what changed. Targets: open under 150 ms, a
// keystroke under 16 ms.
#include "WidgetBenchMain.h"

#include "home/DemoMeetings.h"
#include "home/HomeServices.h"
#include "home/MeetingsPage.h"
#include "meetings/MeetingStore.h"
#include "settings-window/HistoryTab.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "support/MemoryClipboard.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace talvoren {
namespace {

const QDateTime now(QDate(2026, 12, 16), QTime(10, 30));

// 5,000 meetings made of the sample meetings' notes and transcripts, newest first.
struct Meetings {
    QTemporaryDir dir;
    MeetingStore store{dir.filePath(QStringLiteral("Meetings"))};
    Meetings() {
        const QList<Meeting> samples = DemoMeetings::all(now);
        for (int i = 0; i < 5000; ++i) {
            Meeting m = samples.at(i % samples.size());
            m.id = QStringLiteral("2026-%1").arg(i, 5, 10, QLatin1Char('0'));
            m.title = QStringLiteral("%1 #%2").arg(m.title).arg(i);
            m.date = now.addSecs(-3600 * (5000 - i));
            store.save(m);
        }
        store.reload();
    }
};

Meetings& meetings() {
    static Meetings shared;
    return shared;
}

struct Home {
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}}};
    QTemporaryDir dir;
    HistoryStore history{dir.path()};
    HomeRouter router;
};

// Runs the events the change posted, the paint included.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void showAt(QWidget& page) {
    page.resize(900, 700);
    page.show();
    settle();
}

void BM_MeetingsPageOpen(benchmark::State& state) {
    Home home;
    HomeContext context{home.router, meetings().store, home.history, home.settings,
                        nullptr,     nullptr,          {},           [] { return now; }};
    for (auto _ : state) {
        MeetingsPage page(context);
        showAt(page);
        state.PauseTiming();
        page.hide();
        settle();
        state.ResumeTiming();
    }
    state.counters["meetings"] = double(meetings().store.meetings().size());
}
BENCHMARK(BM_MeetingsPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Typing a word and taking it back, one character at a time; each iteration is one keystroke.
const QStringList typing{"a", "ac", "acm", "acme", "acme ", "acme s", "acme ", "acme", "acm", "ac", "a", ""};

void BM_MeetingsSearchKeystroke(benchmark::State& state) {
    Home home;
    HomeContext context{home.router, meetings().store, home.history, home.settings,
                        nullptr,     nullptr,          {},           [] { return now; }};
    MeetingsPage page(context);
    showAt(page);
    qsizetype i = 0;
    for (auto _ : state) {
        page.searchField()->setText(typing.at(i++ % typing.size()));
        settle();
    }
}
BENCHMARK(BM_MeetingsSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(48);

struct NoCard final : RedoCard {
    void showLoading(const QString&, const QString&) override {}
    void showAnswer(const QString&) override {}
    void showFailure(const QString&) override {}
};

void BM_HistorySearchKeystroke(benchmark::State& state) {
    Home home;
    const QList<Meeting> samples = DemoMeetings::all(now);
    for (int i = 0; i < 500; ++i) {
        HistoryItem item;
        item.date = now.addSecs(-600 * i);
        item.appName = QStringList{"Slack", "Gmail", "Notes", "Cursor"}.at(i % 4);
        item.text = samples.at(i % samples.size()).notes.section(QLatin1Char('\n'), 2 + i % 5, 2 + i % 5) +
                    QStringLiteral(" (%1)").arg(i);
        item.raw = item.text.toLower();
        item.cleanup = QStringLiteral("rules");
        home.history.add(item);
    }
    testing::MemoryClipboard clipboard;
    NoCard card;
    HistoryRedo redo(card);
    HistoryServices services{home.history, clipboard, redo, {}, {}};
    HistoryTab tab(services, [](QWidget*) { return false; });
    showAt(tab);
    const QStringList words{"s", "sl", "sla", "slac", "slack", "slac", "sla", "sl", "s", ""};
    qsizetype i = 0;
    for (auto _ : state) {
        tab.search()->setText(words.at(i++ % words.size()));
        settle();
    }
    state.counters["items"] = double(home.history.items().size());
}
BENCHMARK(BM_HistorySearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace
} // namespace talvoren

int main(int argc, char** argv) {
    return talvoren::runWidgetBenchmarks(argc, argv);
}
