#pragma once

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPalette>
#include <QRegion>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace talvoren::testing {

// The number of pixels `region` covers.
inline qint64 area(const QRegion& region) {
    qint64 total = 0;
    for (const QRect& r : region)
        total += qint64(r.width()) * r.height();
    return total;
}

// The largest difference of one colour channel between `a` and `b` inside `region`.
// Runs the event loop for `ms` (timers take their turn), then has every window paint what was
// asked of it meanwhile.
inline void letPaint(int ms) {
    QDeadlineTimer turn(ms);
    while (!turn.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// A window of `size` filled with `ground`, as the backdrop under a view whose repaints are checked.
inline void paintGround(QWidget& host, QSize size, const QColor& ground) {
    host.resize(size);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, ground);
    host.setPalette(palette);
    host.setAutoFillBackground(true);
}

inline int worstDifference(const QImage& a, const QImage& b, const QRegion& region) {
    int worst = 0;
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
    return worst;
}

// Everything painted inside `root`, in its coordinates, with the class names of what painted.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& root) : m_root(root) {
        root.installEventFilter(this);
        for (QWidget* w : root.findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    QRegion take() {
        m_names.clear();
        return std::exchange(m_painted, QRegion());
    }
    // The class names of what painted since the last take.
    std::string names() const { return m_names.join(u' ').toStdString(); }
    // Turns the event loop until a stretch of `quietMs` passes with nothing painted; false when
    // the deadline passed first, with names() telling what painted last.
    bool settles(int quietMs, int deadlineMs = 15000) {
        return waitFor(
            [&] {
                take();
                QDeadlineTimer quiet(quietMs);
                while (!quiet.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return m_painted.isEmpty();
            },
            deadlineMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            m_painted += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(&m_root, QPoint()));
            m_names << QString::fromLatin1(w->metaObject()->className());
        }
        return false;
    }

private:
    QWidget& m_root;
    QRegion m_painted;
    QStringList m_names;
};

} // namespace talvoren::testing
