#include "ui/Announcer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace talvoren::Announcer {

void announce(QWidget* target) {
    if (!target || !target->isEnabled()) return;
    if (target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A widget just laid out is shown on the next turn, and a hidden one takes no focus.
    QTimer::singleShot(0, target, [target = QPointer<QWidget>(target)] {
        if (target && target->isVisible() && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace talvoren::Announcer
