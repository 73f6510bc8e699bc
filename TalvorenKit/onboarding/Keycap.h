#pragma once

#include "ui/Motion.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

namespace talvoren {

// One keyboard key drawn as a raised cap with its label, resting or pressed, in a large or a small
// (inline) size. Pressing sinks the cap onto its lower edge: the edge shrinks while the cap moves
// down by the same amount, so its bottom line stays put. The cap goes down and comes up along a
// short ease-out.
class Keycap final : public QWidget {
public:
    explicit Keycap(const QString& label = {}, bool small = false, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    bool isPressed() const { return m_pressed; }
    void setPressed(bool pressed);
    bool isSmall() const { return m_small; }
    // How far down the cap is drawn: 0 resting, 1 pressed.
    const Transition& press() const { return m_press; }

    // The cap itself (without its edge and glow): the label's size, at least the minimum frame,
    // plus the side padding. 116 × 82 for an empty large label, 38 × 22 for a small one.
    static QSize capSize(const QString& label, bool small);
    // Room around the cap for its lower edge, the press and the glow.
    static int margin(bool small) { return small ? 3 : 10; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintCap(QPainter& p, qreal down) const;

    QString m_label;
    bool m_small;
    bool m_pressed = false;
    Transition m_press{Transition::Curve::easeOut, 0.12, 1.0, this};
    // The cap as last drawn, with the label and press it shows: the waves behind the welcome
    // step repaint bands of it many times a second. Let go when hidden.
    QImage m_drawn;
    QString m_drawnLabel;
    qreal m_drawnDown = -1;
};

} // namespace talvoren
