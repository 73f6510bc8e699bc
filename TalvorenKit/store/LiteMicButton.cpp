/*
 * Draws the round record button and turns clicks and Ctrl+Return into start or finish calls on the
 * dictation. It keeps no phase of its own: follow() reacts to each phase change by setting the
 * tooltip, the spinner timer and the ring, and paintEvent() reads the phase afresh. The widget is
 * larger than its disc, so a layout holds an Anchor of the disc's size instead, and the anchor
 * carries the button along as it moves, shows and hides.
 */
#include "store/LiteMicButton.h"

#include "store/LiteDictation.h"
#include "ui/HomeKit.h"
#include "ui/Talv.h"

#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <cmath>

namespace talvoren {

LiteMicButton::LiteMicButton(LiteDictation& dictation, int size, int margin, QWidget* parent)
    : QAbstractButton(parent), m_dictation(dictation), m_size(size), m_margin(margin) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab like the page's other controls; Space presses it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Dictate"));
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &LiteMicButton::press);
    connect(this, &QAbstractButton::clicked, this, &LiteMicButton::press);
    connect(&m_dictation, &LiteDictation::phaseChanged, this, &LiteMicButton::follow);
    // Each new level becomes the ring's target. While the button is hidden there is no easing, as
    // nobody would see it.
    connect(&m_dictation, &LiteDictation::levelChanged, this,
            [this] { m_ring.animate(m_dictation.level(), isVisible() && mayAnimate(this)); });
    connect(&m_ring, &Transition::changed, this, qOverload<>(&QWidget::update));
    // Twelve steps of 80 ms make one turn in just under a second.
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % 12;
        update();
    });
    // The dictation may already be listening or working when this button is created.
    follow();
}

// The disc plus its margin on both sides: 88 with a margin of 30 gives 148.
QSize LiteMicButton::sizeHint() const {
    return {m_size + m_margin * 2, m_size + m_margin * 2};
}

namespace {

// Holds the button's place in a layout. The button is a sibling and not a child, so it does not
// move, show or hide with the anchor by itself; each of those events is passed on here. A child
// would be clipped to the anchor's own size.
class Anchor : public QWidget {
public:
    Anchor(QWidget* button, int size, QWidget* parent) : QWidget(parent), m_button(button) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override {
        place();
        m_button->show();
    }
    void hideEvent(QHideEvent*) override { m_button->hide(); }

private:
    void place() {
        // Centres the larger button on the anchor: 148 over 88 puts it 30 further left and up.
        // Both positions are in the parent's coordinates, which is why the two must share one
        // parent.
        m_button->move(x() - (m_button->width() - width()) / 2, y() - (m_button->height() - height()) / 2);
        // Kept on top of its siblings, or a neighbour could cover the ring and the shadow.
        m_button->raise();
    }
    QWidget* m_button;
};

} // namespace

QWidget* LiteMicButton::anchor(QWidget* parent) {
    setParent(parent);
    return new Anchor(this, m_size, parent);
}

// With a size of 88 the ring goes from 106 in silence to 146 at full level; levels outside 0 to 1
// are clamped.
qreal LiteMicButton::ringDiameter(int size, float level) {
    return size + 18 + 40 * qBound(0.0f, level, 1.0f);
}

// While a take is being written this calls start(), which does nothing in that phase, so a press
// then has no effect.
void LiteMicButton::press() {
    if (m_dictation.phase().kind == LiteDictation::PhaseCase::listening)
        m_dictation.finish();
    else
        m_dictation.start();
}

void LiteMicButton::follow() {
    const auto kind = m_dictation.phase().kind;
    setToolTip(kind == LiteDictation::PhaseCase::listening ? QStringLiteral("Finish (Ctrl+Return)")
                                                           : QStringLiteral("Start dictating (Ctrl+Return)"));
    if (kind == LiteDictation::PhaseCase::working)
        m_spin.start();
    else
        m_spin.stop();
    // Dropped to zero without easing, so that the next take does not begin with the ring of the
    // last one.
    if (kind != LiteDictation::PhaseCase::listening) m_ring.animate(0, false);
    update();
}

void LiteMicButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto kind = m_dictation.phase().kind;
    const bool listening = kind == LiteDictation::PhaseCase::listening;
    const QPointF c = QRectF(rect()).center();
    const qreal r = m_size / 2.0;

    QColor red = Talv::systemRed();
    // The shadow of the disc's own hue, 6 below and soft over 16.
    QColor shade = listening ? red : Talv::talv.on(this);
    // Eight discs on top of each other, from 8 beyond the edge down to 1. The opacity rises from
    // about 0.005 to 0.042 and adds up where they overlap, so the shadow is densest near the disc.
    for (int i = 16; i > 0; i -= 2) {
        shade.setAlphaF(0.35f * 0.12f * float(16 - i + 2) / 16.0f);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawEllipse(c + QPointF(0, 6), r + i / 2.0, r + i / 2.0);
    }
    QColor fill = listening ? red : Talv::cta.on(this);
    if (listening) fill.setAlphaF(0.9f);
    p.setBrush(fill);
    p.drawEllipse(c, r, r);

    if (listening) {
        QColor ring = red;
        ring.setAlphaF(0.35f);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 3));
        const qreal d = ringDiameter(m_size, float(m_ring.value()));
        p.drawEllipse(c, d / 2, d / 2);
    }

    const qreal glyph = m_size * 0.36;
    const QRectF box(c.x() - glyph / 2, c.y() - glyph / 2, glyph, glyph);
    if (kind == LiteDictation::PhaseCase::working) {
        // A spinner of twelve spokes, the leading one darkest.
        const QColor ink = Talv::ctaInk.on(this);
        for (int i = 0; i < 12; ++i) {
            QColor spoke = ink;
            // With m_spinStep at 3, spoke 2 gets (2 - 3 + 12) % 12 = 11 and full opacity, and
            // spoke 3 gets 0 and 0.15. Adding 12 keeps the remainder from going negative.
            spoke.setAlphaF(float(0.15 + 0.85 * ((i - m_spinStep + 12) % 12) / 11.0));
            // Saved and restored for each spoke, as the rotations would otherwise add up.
            p.save();
            p.translate(c);
            p.rotate(i * 30.0);
            p.setPen(QPen(spoke, std::max(2.0, glyph / 8), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -glyph * 0.35), QPointF(0, -glyph * 0.7));
            p.restore();
        }
    } else if (listening) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(box.adjusted(glyph * 0.12, glyph * 0.12, -glyph * 0.12, -glyph * 0.12),
                          glyph * 0.12, glyph * 0.12);
    } else {
        HomeKit::paintIcon(p, box, QStringLiteral("mic"), Talv::ctaInk.on(this));
    }
    if (hasFocus()) {
        // The keyboard's place: a ring just outside the disc in the accent.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Talv::talv.on(this), 2));
        // At 4 outside the disc it stays clear of the listening ring, which begins 9 outside.
        p.drawEllipse(c, r + 4, r + 4);
    }
}

} // namespace talvoren
