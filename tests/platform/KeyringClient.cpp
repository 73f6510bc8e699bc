// The search-key row of the settings over the desktop's real keyring, driven through its standard
// input by the keyring prompt test, which runs it on a private bus:
//   "type TEXT"  types TEXT into the field key by key, then Return (the field is done);
//   "finish"     waits for the keyring writes, prints "error=…" (the row's error caption) and
//                "stored=…" (what the keyring holds), and quits.
//   "row"        opens the row once more, as the settings window does, and once the keyring has
//                answered its read prints "row=…" (its error caption) and "|empty" or "|filled".
//   "quit"       quits.
// It starts as the app does, reading the keyring at launch.
// While it runs it prints "tick" every 20 ms from its main loop.
#include "platform/linux/LibsecretStore.h"
#include "settings-window/TavilyKeyRow.h"
#include "settings/Keychain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace talvoren;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void press(QWidget* target, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &up);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LibsecretStore store;
    Keychain::readAtLaunch(store);
    TavilyKeyRow row(store);
    std::vector<std::unique_ptr<TavilyKeyRow>> opened;
    auto* field = row.findChild<QLineEdit*>();
    if (!field) return 2;

    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [] { say(QStringLiteral("tick")); });
    tick.start();

    QTextStream in(stdin);
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            app.exit(3);
        } else if (line.startsWith(QLatin1String("type "))) {
            field->setFocus();
            for (const QChar c : line.mid(5))
                press(field, c.unicode(), QString(c));
            press(field, Qt::Key_Return, QString());
            say(QStringLiteral("typed"));
        } else if (line == QLatin1String("row")) {
            opened.push_back(std::make_unique<TavilyKeyRow>(store));
            TavilyKeyRow* again = opened.back().get();
            Keychain::readLater(store, QStringLiteral("tavily"), again, [again](const Keychain::ReadResult&) {
                QString error;
                for (const QLabel* label : again->findChildren<QLabel*>())
                    if (label->wordWrap() && !label->isHidden()) error = label->text();
                say(QStringLiteral("row=%1|%2")
                        .arg(error, again->findChild<QLineEdit*>()->text().isEmpty()
                                        ? QStringLiteral("empty")
                                        : QStringLiteral("filled")));
            });
        } else if (line == QLatin1String("quit")) {
            app.quit();
        } else if (line == QLatin1String("finish")) {
            tick.stop();
            Keychain::finishWrites();
            QString error;
            for (const QLabel* label : row.findChildren<QLabel*>())
                if (label->wordWrap() && !label->isHidden()) error = label->text();
            say(QStringLiteral("error=") + error);
            say(QStringLiteral("stored=") +
                store.read(Keychain::service, QStringLiteral("tavily")).value_or(QString()));
            app.quit();
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
