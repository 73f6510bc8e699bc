/*
 * Marks the widget that has the keyboard focus with one ring that moves about the application.
 * install() listens for focus changes and asks rings() whether the newly focused widget gets the
 * ring. The drawing in paint() is separate from the ring widget, so a view can draw the same ring
 * itself.
 */
#include "ui/FocusRing.h"

#include "ui/Talv.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTextEdit>

#include <algorithm>

namespace talvoren {

namespace {

// The ring's own room: two points around its widget, drawn whole (no mask cutting its sides).
class RingStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_FocusFrame_Mask) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

constexpr char ownRing[] = "talvorenRingsItsOwn";

// Held weakly: the ring is deleted with its parent, and the null pointer then tells install() to
// build another.
QPointer<FocusRing>& current() {
    static QPointer<FocusRing> ring;
    return ring;
}

} // namespace

// Null is a normal argument here, as the focus may leave the application. Text that can be edited
// gets no ring, while read-only text and a combo box without an editor do.
bool FocusRing::rings(const QWidget* widget) {
    if (!widget || widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus)) return false;
    if (widget->property(ownRing).toBool()) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) return false;
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return edit->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return !combo->isEditable();
    return true;
}

QWidget* FocusRing::ringed() {
    FocusRing* ring = current();
    return ring && ring->isVisible() ? ring->widget() : nullptr;
}

void FocusRing::install() {
    static QPointer<QApplication> installedOn;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || installedOn == app) return;
    installedOn = app;
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
        QPointer<FocusRing>& ring = current();
        if (!rings(now)) {
            if (ring) ring->setWidget(nullptr);
            return;
        }
        // The ring lives beside the widget it marks, so it goes with that widget's parent.
        if (!ring) {
            ring = new FocusRing(now->parentWidget());
            // A proxy style takes ownership of its base, so it is given a fresh instance rather
            // than the application's own style. setStyle() takes no ownership, hence the ring as
            // parent.
            auto* style = new RingStyle(QStyleFactory::create(QApplication::style()->name()));
            style->setParent(ring);
            ring->setStyle(style);
        }
        ring->setWidget(now);
    });
}

// The mark is read when the focus changes, so set it before the view gains the focus.
void FocusRing::ringsItsOwn(QWidget* view) {
    view->setProperty(ownRing, true);
}

void FocusRing::paint(QPainter& p, const QRectF& edge, const QWidget* view) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // For an edge at 0 the path runs at -0.5, and the pen, 2 wide, covers -1.5 to 0.5: within the
    // margin of 2 that RingStyle asks for.
    const QRectF ring = edge.adjusted(-1, -1, 1, 1);
    // A ring 22 × 12 gets a radius of 6, half its shorter side; from 16 up it stays at 8.
    const qreal radius = std::min<qreal>(8, std::min(ring.width(), ring.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(ring.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(Talv::talv.on(view), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void FocusRing::paintEvent(QPaintEvent*) {
    const QWidget* target = widget();
    if (!target) return;
    QPainter p(this);
    // Just outside the widget's edge, in the room the ring keeps around it.
    paint(p, QRectF(mapFromGlobal(target->mapToGlobal(QPoint(0, 0))), QSizeF(target->size())), target);
}

} // namespace talvoren
