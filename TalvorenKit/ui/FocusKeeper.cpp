#include "ui/FocusKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace talvoren::FocusKeeper {

namespace {

// Hands the focus back to `control` when it is enabled again while `holder` still has it.
class GiveBack final : public QObject {
public:
    GiveBack(QWidget* control, QWidget* holder) : QObject(control), m_control(control), m_holder(holder) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_control && event->type() == QEvent::EnabledChange && m_control->isEnabled()) {
            if (m_holder && QApplication::focusWidget() == m_holder && m_control->isVisible())
                m_control->setFocus(Qt::OtherFocusReason);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_control;
    QPointer<QWidget> m_holder;
};

} // namespace

void install() {
    static QPointer<QApplication> installedOn;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || installedOn == app) return;
    installedOn = app;
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget* old, QWidget* now) {
        // A widget still focused when disabled loses the focus to the next in the chain; any
        // other loss happens while it is enabled.
        if (!old || old->isEnabled() || old->isWindow() || !old->parentWidget()) return;
        QPointer<QWidget> control(old), taker(now);
        // After Qt has finished handing the focus on.
        QTimer::singleShot(0, old, [control, taker] {
            QWidget* holder = control->parentWidget();
            if (control->isEnabled() || QApplication::focusWidget() != taker || !holder->isEnabled()) return;
            holder->setFocus(Qt::OtherFocusReason);
            new GiveBack(control, holder);
        });
    });
}

} // namespace talvoren::FocusKeeper
