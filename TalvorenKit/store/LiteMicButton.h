#pragma once

#include "ui/Motion.h"

#include <QAbstractButton>
#include <QTimer>

namespace talvoren {

class LiteDictation;

// The round record button of the store edition: starts a take, or finishes the one listening.
// While listening a ring around it breathes with the microphone level; while the take is
// written it spins. ⌘↩ presses it while its window has the focus.
class LiteMicButton : public QAbstractButton {
    Q_OBJECT
public:
    // `margin` is the room around the disc for its ring and shadow, which are clipped beyond it.
    LiteMicButton(LiteDictation& dictation, int size, int margin, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // A stand-in of the disc's own size for a layout: the button, a sibling of it, stays centred on
    // it and draws its ring and shadow over the neighbours. `parent` holds both.
    QWidget* anchor(QWidget* parent);
    // The ring's diameter at this level, 0 to 1.
    static qreal ringDiameter(int size, float level);
    // The level the ring shows, easing towards each new microphone level.
    const Transition& ring() const { return m_ring; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void press();
    void follow();

    LiteDictation& m_dictation;
    int m_size;
    int m_margin;
    Transition m_ring{Transition::Curve::easeOut, 0.1, 1.0, this};
    QTimer m_spin;
    int m_spinStep = 0;
};

} // namespace talvoren
