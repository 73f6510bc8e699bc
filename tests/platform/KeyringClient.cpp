// The search-key row of the settings over the desktop's real keyring, driven through its standard
// input by the keyring prompt test, which runs it on a private bus:
//   "type TEXT"  types TEXT into the field key by key, then Return (the field is done);
//   "finish"     waits for the keyring writes, prints "error=…" (the row's error caption) and
//                "stored=…" (what the keyring holds), and quits.
//   "row"        opens the row once more, as the settings window does, and once the keyring has
//                answered its read prints "row=…" (its error caption) and "|empty" or "|filled".
//   "settle"     prints "settled" once every secret read at launch has its answer;
//   "quit"       quits.
//   "keep TEXT"  types TEXT into the field key by key and leaves the focus there (not done yet);
//   "menu-quit"  chooses Quit from a menu opened by a button, as from the window's Menu. Once the
//                app has quit it prints "stored=…" (what the keyring holds); what the quit told
//                the user comes as "told=…".
// SIGTERM and SIGHUP quit it as the app's own handling does, printed as "menu-quit" prints.
// It starts as the app does, reading the keyring at launch and holding its quit for the keyring,
// at most the milliseconds of its first argument (by default the app's own wait).
// While it runs it prints "tick" every 20 ms from its main loop.
#include "platform/QuitSignals.h"
#include "platform/linux/LibsecretStore.h"
#include "settings-window/TavilyKeyRow.h"
#include "settings/Keychain.h"
#include "settings/Provider.h"
#include "shell/QuitHold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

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
    const int quitWait = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : Keychain::quitWaitMs;
    QuitHold hold(
        store,
        [](const QString&, const QString& text, std::function<void()> sent) {
            say(QStringLiteral("told=") + text);
            sent();
        },
        quitWait);
    QuitSignals::quitOnTermination();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new TavilyKeyRow(store);
    layout->addWidget(row);
    // The window's Menu: a button whose menu holds Quit.
    auto* menuButton = new QPushButton(QStringLiteral("Menu"));
    layout->addWidget(menuButton);
    QMenu menu(menuButton);
    QAction* quitAction = menu.addAction(QStringLiteral("Quit Talvoren"));
    QObject::connect(quitAction, &QAction::triggered, &app, &QCoreApplication::quit);
    window.show();
    std::vector<std::unique_ptr<TavilyKeyRow>> opened;
    auto* field = row->findChild<QLineEdit*>();
    if (!field) return 2;

    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [] { say(QStringLiteral("tick")); });
    tick.start();

    // Quit by the menu or a signal, not by a command that printed what it had to.
    bool quitByUser = true;
    QTextStream in(stdin);
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            quitByUser = false;
            app.exit(3);
        } else if (line.startsWith(QLatin1String("type ")) || line.startsWith(QLatin1String("keep "))) {
            window.activateWindow();
            field->setFocus();
            for (const QChar c : line.mid(5))
                press(field, c.unicode(), QString(c));
            if (line.startsWith(QLatin1String("type "))) press(field, Qt::Key_Return, QString());
            say(QStringLiteral("typed"));
        } else if (line == QLatin1String("menu-quit")) {
            // The popup takes the keys; Return on its action chooses it, and it closes first.
            menu.popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
            menu.setActiveAction(quitAction);
            press(&menu, Qt::Key_Return, QString());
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
        } else if (line == QLatin1String("settle")) {
            // Once every secret read at launch has its answer.
            QStringList accounts{QStringLiteral("tavily"), QStringLiteral("sync-code"),
                                 QStringLiteral("sync-erase"), QStringLiteral("account-session")};
            for (const Provider provider : allCases<Provider>())
                accounts << toRaw(provider);
            auto left = std::make_shared<qsizetype>(accounts.size());
            for (const QString& account : accounts)
                Keychain::readLater(store, account, &app, [left](const Keychain::ReadResult&) {
                    if (--*left == 0) say(QStringLiteral("settled"));
                });
        } else if (line == QLatin1String("quit")) {
            quitByUser = false;
            app.quit();
        } else if (line == QLatin1String("finish")) {
            tick.stop();
            Keychain::finishWrites();
            QString error;
            for (const QLabel* label : row->findChildren<QLabel*>())
                if (label->wordWrap() && !label->isHidden()) error = label->text();
            say(QStringLiteral("error=") + error);
            say(QStringLiteral("stored=") +
                store.read(Keychain::service, QStringLiteral("tavily")).value_or(QString()));
            quitByUser = false;
            app.quit();
        }
    });
    say(QStringLiteral("ready"));
    const int status = app.exec();
    if (quitByUser)
        say(QStringLiteral("stored=") +
            store.read(Keychain::service, QStringLiteral("tavily")).value_or(QString()));
    return status;
}
