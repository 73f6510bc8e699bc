// The search-key row of the settings over the desktop's real keyring, driven through its standard
// input by the keyring prompt test, which runs it on a private bus:
//   "type TEXT"  types TEXT into the field key by key, then Return (the field is done);
//   "finish"     waits for the keyring writes, prints "error=…" (the row's error caption) and
//                "stored=…" (what the keyring holds), and quits.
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
#include <unistd.h>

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
    TavilyKeyRow row(store);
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
