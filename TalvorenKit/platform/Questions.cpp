#include "platform/Questions.h"

#include "platform/ScreenReader.h"
#include "platform/Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

namespace talvoren::Questions {

int widthForTitle(const QString& title) {
    return std::max(320, QFontMetrics(QApplication::font()).horizontalAdvance(title) * 3 / 2 + 200);
}

void keepTitleWhole(QMessageBox& box, const QString& title) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // A spacer across the box's last row holds the width. The box lays itself out anew when its
    // texts change: a layout that still has the spacer gets the new width.
    for (int i = 0; i < grid->count(); ++i)
        if (QSpacerItem* room = grid->itemAt(i)->spacerItem();
            room && room->sizePolicy().verticalPolicy() == QSizePolicy::Fixed &&
            room->sizeHint().height() == 0) {
            room->changeSize(widthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            grid->invalidate();
            return;
        }
    grid->addItem(new QSpacerItem(widthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void showUnasked(QWidget& window, const QString& announcement) {
    if (window.isVisible() && !window.isMinimized()) return;
    // Mapped with a user time of 0: the window manager gives it no focus.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    ScreenReader::system().announce(announcement);
}

void showUnasked(QDialog& sheet, const QString& announcement) {
    if (sheet.isVisible()) return;
    // A plain window, not a dialog: the window manager raises no other window of the app with it.
    sheet.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sheet.setWindowModality(Qt::NonModal);
    showUnasked(static_cast<QWidget&>(sheet), announcement);
}

void showUnasked(QMessageBox& box) {
    showUnasked(static_cast<QDialog&>(box), box.text() + QStringLiteral(". ") + box.informativeText());
}

void whenAnswered(QMessageBox* box, std::function<void(QAbstractButton* chosen)> answered) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto once = std::make_shared<std::function<void(QAbstractButton*)>>(std::move(answered));
    auto answer = [once](QAbstractButton* chosen) {
        if (auto f = std::exchange(*once, {})) f(chosen);
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, answer);
    // The title bar's close button, Escape without an escape button.
    QObject::connect(box, &QMessageBox::finished, box, [answer] { answer(nullptr); });
}

void askUnasked(QMessageBox* box, std::function<void(QAbstractButton* chosen)> answered) {
    whenAnswered(box, std::move(answered));
    showUnasked(*box);
}

QAbstractButton* waitForUnasked(QMessageBox& box) {
    QPointer<QAbstractButton> chosen;
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::buttonClicked, &loop, [&](QAbstractButton* b) { chosen = b; });
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    showUnasked(box);
    if (box.isVisible()) loop.exec();
    return chosen;
}

bool keyboardIsElsewhere() {
    if (QApplication::activeWindow()) return false;
    // A window of no known process (one going away as the focus moves on) is not another program.
    const std::optional<RunningApplication> front = Workspaces::system().frontmostApplication();
    return front && front->processIdentifier > 0 &&
           front->processIdentifier != QCoreApplication::applicationPid();
}

QWindow* holdingTheApp() {
    QWindow* question = QGuiApplication::modalWindow();
    return question && question->modality() == Qt::ApplicationModal ? question : nullptr;
}

} // namespace talvoren::Questions
