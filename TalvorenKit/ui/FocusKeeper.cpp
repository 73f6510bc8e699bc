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

namespace {
// Whether `w` shows with `part`: nothing between them was hidden on purpose (widgets added to a
// shown window are hidden until their turn comes to show).
bool showsWith(const QWidget* w, const QWidget* part) {
    for (; w && w != part; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    return w == part;
}
} // namespace

QWidget* firstStop(QWidget* part, const QWidget* except) {
    if (!part) return nullptr;
    // The chain runs through the whole window; the part's own stops are the ones inside it.
    for (QWidget* w = part->nextInFocusChain(); w && w != part; w = w->nextInFocusChain()) {
        if (!part->isAncestorOf(w) || (except && (w == except || except->isAncestorOf(w)))) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && showsWith(w, part) && !w->focusProxy())
            return w;
    }
    return nullptr;
}

void handOver(QWidget* leaving, QWidget* replacement, QWidget* fallback, QWidget* heading) {
    QWidget* focused = QApplication::focusWidget();
    if (!leaving || !focused || (focused != leaving && !leaving->isAncestorOf(focused))) return;
    QWidget* stop = firstStop(replacement);
    if (!stop) stop = firstStop(fallback, leaving);
    // Nothing to act on yet: the focus rests on the part's heading; Tab goes on from there.
    if (!stop) stop = heading;
    if (stop) stop->setFocus(Qt::OtherFocusReason);
}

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
