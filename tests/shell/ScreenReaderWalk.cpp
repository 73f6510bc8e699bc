// The walk every window's row runs.
#include "ScreenReaderWalk.h"

namespace talvoren::testing {

// Each window walked by Tab, its later pages reached by the keys a user presses: every stop says
// its name, each control its value or state, and the window is an active frame with its title.
TEST_P(WindowWalk, speaksEveryStop) {
    const Walk& walk = GetParam();
    const QString window = QString::fromUtf8(walk.name);
    // The reader is shared by the suite, so this count marks where the lines of earlier tests end.
    // It is taken before any launch, so expectNoNoise also checks what Orca says while the window
    // opens.
    const qsizetype saidBefore = reader().everySaid().size();
    switch (walk.route) {
    case Walk::Route::page:
        // A fatal failure inside a helper returns only from that helper. The wrapper ends the walk
        // too, which would otherwise go on to dereference an empty m_last or take the last of an
        // empty m_windows.
        ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QString::fromUtf8(walk.open)}));
        break;
    case Walk::Route::palette:
        ASSERT_NO_FATAL_FAILURE(launch({QStringLiteral("--open-page"), QStringLiteral("home")}));
        ASSERT_NO_FATAL_FAILURE(openFromPalette(QString::fromUtf8(walk.open), QString::fromUtf8(walk.title)));
        break;
    case Walk::Route::firstRun:
        // Without a provider chosen the app knows the user has not set it up.
        m_app.setSetting(QStringLiteral("onboarded"), false);
        m_app.setSetting(QStringLiteral("provider"), QVariant());
        ASSERT_NO_FATAL_FAILURE(launch({}));
        break;
    case Walk::Route::store:
        ASSERT_NO_FATAL_FAILURE(launchStore());
        break;
    case Walk::Route::file:
        ASSERT_NO_FATAL_FAILURE(transcribeFile(QString::fromUtf8(walk.open), QString::fromUtf8(walk.title)));
        break;
    case Walk::Route::recording:
        ASSERT_NO_FATAL_FAILURE(startRecording());
        break;
    }
    if (walk.arrives) {
        const QString first = QString::fromUtf8(walk.arrives);
        // Each route has left m_last set by now. The wait is skipped when the focus is already
        // there, since that event has been read and waiting for another would time out.
        if (!m_last->name.startsWith(first))
            m_last = reader().nextWhere(
                [&](const Heard& h) {
                    // A detail1 of 1 means the focus was gained; the same event with 0 tells that
                    // it was lost.
                    return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
                           h.app == app && h.name.startsWith(first);
                },
                30000);
        ASSERT_TRUE(m_last) << "Orca heard the focus reach no \"" << walk.arrives << "\""
                            << reader().logTail().toStdString();
    }
    // The palette and file routes add several windows to the list, home first, so the last is the
    // one under test.
    const Heard& shown = m_windows.last();
    EXPECT_TRUE(shown.role == QLatin1String("frame") || shown.role == QLatin1String("dialog") ||
                shown.role == QLatin1String("alert"))
        << shown.describe().toStdString();
    EXPECT_EQ(shown.name, QString::fromUtf8(walk.title)) << shown.describe().toStdString();
    EXPECT_TRUE(shown.hasState(QStringLiteral("active"))) << shown.describe().toStdString();

    QMap<QString, QList<Heard>> heard;
    // Stored before the round, because each Tab in walkRound overwrites m_last.
    heard[window + QStringLiteral(" arrival")] = {*m_last};
    heard[window] = walkRound();
    QString page = window;
    // Counts the opening page, so the first step of YourWeek would be filed under "YourWeek page
    // 2" and its arrival under "YourWeek page 2 arrival". Rows in walk.heard must use these exact
    // keys.
    int pages = 1;
    for (const Walk::Step& step : walk.steps) {
        const QString stop = QString::fromUtf8(step.stop);
        // The round before left m_last on a stop it heard, and tabTo presses no Tab if that is
        // already the wanted one.
        ASSERT_TRUE(tabTo(stop, QString::fromUtf8(step.role), step.chosen))
            << page.toStdString() << ": " << step.stop << " is in no stop\n"
            << transcript(heard[page]).toStdString();
        tap(step.key);
        if (step.focuses) {
            const QStringList to = QString::fromUtf8(step.focuses).split(QLatin1Char('|'));
            m_last = reader().nextWhere(
                [&](const Heard& h) {
                    return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 &&
                           h.app == app && std::any_of(to.cbegin(), to.cend(), [&](const QString& name) {
                               return h.name.startsWith(name);
                           });
                },
                30000);
            ASSERT_TRUE(m_last) << page.toStdString() << ": " << step.stop << " did not move the focus to "
                                << step.focuses << reader().logTail().toStdString();
        }
        page = QStringLiteral("%1 page %2").arg(window).arg(++pages);
        // Without a focus move m_last is still the stop that was pressed, so there is no arrival
        // to record.
        if (step.focuses) heard[page + QStringLiteral(" arrival")] = {*m_last};
        heard[page] = walkRound();
        if (step.first) {
            const QStringList first = QString::fromUtf8(step.first).split(QLatin1Char('|'));
            EXPECT_TRUE(
                !heard[page].isEmpty() &&
                std::any_of(first.cbegin(), first.cend(),
                            [&](const QString& name) { return heard[page].first().name.startsWith(name); }))
                << page.toStdString() << ": the first Tab reaches no \"" << step.first << "\"; Orca said:\n"
                << transcript(heard[page]).toStdString();
        }
    }
    // No rows are passed, as expectHeard compares whole utterances while the walk's rows match
    // only the start. This call checks faults and stops heard alike.
    expectHeard(heard, {});
    expectNoNoise(reader(), saidBefore);
    for (const Spoken& row : walk.heard) {
        // An unknown page gives an empty list, so a mistyped key fails the row instead of passing
        // unnoticed.
        const QList<Heard> stops = heard.value(QString::fromUtf8(row.page));
        EXPECT_TRUE(
            std::any_of(stops.cbegin(), stops.cend(),
                        [&](const Heard& h) { return h.said().startsWith(QString::fromUtf8(row.said)); }))
            << row.page << ": nobody hears \"" << row.said << "\"; Orca said:\n"
            << transcript(stops).toStdString();
    }
    // No panel inside the window speaks as a second window, which Orca would then skip.
    for (const auto& [name, stops] : heard.asKeyValueRange())
        for (const Heard& stop : stops)
            EXPECT_NE(stop.role, QStringLiteral("frame"))
                << name.toStdString() << ": " << stop.describe().toStdString();
}

} // namespace talvoren::testing
