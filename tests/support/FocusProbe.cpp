// A small window of our own for the desktop tests: a text field, a password field and some
// labels, driven one command per line on stdin. Every command is answered with one line.
//
//   focus field|password      give that field the keyboard focus
//   text <words>              replace the text field's text
//   caret <n>                 put the text field's caret at n
//   select <start> <length>   select in the text field
//   state                     "state <caret> <selection start> <selected text>"
//   move <x> <y>              move the window
//   clicks                    "clicks <n>": mouse presses the window has received
//   value                     "value <text>"
//   stall <ms>                the next press of V blocks the window for ms before it is handled,
//                             as a busy program does
//   block <ms>                answered at once, then the window answers nothing, the
//                             accessibility bus included, for ms, as a program on a loaded machine
//   become <program>          answered, then the process runs <program> 600 in its place
//
// Prints "ready" once its window is the active one.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

void reply(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype titleAt = args.indexOf(QStringLiteral("--title"));
    const QString title =
        titleAt > 0 && titleAt + 1 < args.size() ? args[titleAt + 1] : QStringLiteral("Probe");

    QWidget window;
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Meeting notes for Thursday")));
    layout->addWidget(new QLabel(QStringLiteral("Meeting notes for Thursday")));
    layout->addWidget(new QLabel(QStringLiteral("Bring the quarterly figures")));
    layout->addWidget(new QPushButton(QStringLiteral("Send the whole report now")));
    auto* field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Message"));
    layout->addWidget(field);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setText(QStringLiteral("hunter2-secret"));
    layout->addWidget(password);
    window.resize(480, 320);
    window.move(100, 120);
    window.show();
    window.activateWindow();
    field->setFocus();

    // Counts every press that reaches any widget of the window, and stalls a paste when asked.
    struct ClickCounter : QObject {
        int count = 0;
        int stallMs = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) ++count;
            if (event->type() == QEvent::KeyPress && stallMs > 0 &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_V) {
                QThread::msleep(std::exchange(stallMs, 0));
            }
            return false;
        }
    } clicks;
    app.installEventFilter(&clicks);

    bool announced = false;
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &window, [&](QWindow* focused) {
        if (focused && !announced) {
            announced = true;
            reply(QStringLiteral("ready"));
        }
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            // Qt's accessibility bridge holds each key until the registry answers, for up to
            // 100 ms; quitting before that drops the keys it holds without freeing them.
            input.setEnabled(false);
            window.hide();
            QTimer::singleShot(250, &app, &QCoreApplication::quit);
            return;
        }
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("focus")) {
            window.activateWindow();
            (rest == QLatin1String("password") ? password : field)->setFocus();
        } else if (command == QLatin1String("text")) {
            field->setText(rest);
        } else if (command == QLatin1String("caret")) {
            field->deselect();
            field->setCursorPosition(rest.toInt());
        } else if (command == QLatin1String("select")) {
            field->setSelection(rest.section(QLatin1Char(' '), 0, 0).toInt(),
                                rest.section(QLatin1Char(' '), 1, 1).toInt());
        } else if (command == QLatin1String("move")) {
            window.move(rest.section(QLatin1Char(' '), 0, 0).toInt(),
                        rest.section(QLatin1Char(' '), 1, 1).toInt());
        } else if (command == QLatin1String("clicks")) {
            reply(QStringLiteral("clicks %1").arg(clicks.count));
            return;
        } else if (command == QLatin1String("stall")) {
            clicks.stallMs = rest.toInt();
        } else if (command == QLatin1String("block")) {
            reply(QStringLiteral("ok"));
            QThread::msleep(rest.toULong());
            return;
        } else if (command == QLatin1String("become")) {
            // The process runs on as another program, without this one's windows or bus names.
            reply(QStringLiteral("ok"));
            const QByteArray program = rest.toLocal8Bit();
            ::execlp(program.constData(), program.constData(), "600", static_cast<char*>(nullptr));
            return;
        } else if (command == QLatin1String("value")) {
            reply(QStringLiteral("value ") + field->text());
            return;
        } else if (command == QLatin1String("state")) {
            reply(QStringLiteral("state %1 %2 %3")
                      .arg(field->cursorPosition())
                      .arg(field->selectionStart())
                      .arg(field->selectedText()));
            return;
        }
        reply(QStringLiteral("ok"));
    });
    return app.exec();
}
