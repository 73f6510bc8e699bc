#pragma once

#include "ui/Motion.h"
#include "ui/Talv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QBoxLayout;

namespace talvoren {

// The home window's views: cards, capsule buttons, the waves, the glow and the pulsing dot.
namespace HomeKit {

// Draws a bundled icon (home/icons/<name>.svg) tinted `color` into `rect`; names without a bundled
// icon fall back to the shell's symbols.
void paintIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

// A soft radial light of `color` filling `frame`: 28 % at the centre, clear at radius 260.
void paintGlow(QPainter& painter, const QRectF& frame, const QColor& color);

// Draws the parts of `image` (a layer the size of the view, at the view's pixel ratio) that lie
// in `region`, in strips of a few dozen lines. An animation's repaints are many thin bands;
// painted as one clipped call they are split among worker threads, whose waking costs more
// than the pixels.
void drawImageIn(QPainter& painter, const QImage& image, const QRegion& region);
// The pixel ratio `painter` draws at: the window's on screen, the target's when a view is
// rendered into an image of another scale. Layers kept for repaints are made at this ratio.
qreal deviceRatio(const QPainter& painter);
// Fills `region` with `color` in strips, for the same reason.
void fillIn(QPainter& painter, const QRegion& region, const QColor& color);
// Calls `paint` once for each strip of `area`, clipped to it, for the same reason: for what has
// little to fill on each of many lines (an outline, a scroll bar), where the hand-off is the cost.
// `paint` must keep to the painter's clip.
void paintInStrips(QPainter& painter, const QRect& area, const std::function<void()>& paint);
// The same for painting that is not ours and may set its own clip (a style's): each strip is drawn
// on an image of its own, with its own painter, then put in place.
void paintStripImages(QPainter& painter, const QRect& area, const std::function<void(QPainter&)>& paint);

// A card of the home window (a TalvCard's look) at `rect`, in the colours `view` draws in: its soft
// shadow, fill and outline, raised by `lift` (0 at rest, 1 under the pointer), and the accent's
// outline when `outlined`.
void paintCard(QPainter& painter, const QRect& rect, qreal lift, bool outlined, const QWidget* view);
// The same card at rest, stretched from a small drawing of it; false where that cannot be exact.
bool paintRestingCard(QPainter& painter, const QRect& rect, bool outlined, const QWidget* view);
// A view that paints cards of its own tells the waves where they lie, as a TalvCard does by being
// one: `cards` answers in the view's coordinates, for the view's life. When they come, go, move
// or change size within it, the view calls paintedCardsChanged().
void paintsCards(QWidget* view, std::function<QList<QRect>()> cards);
void paintedCardsChanged();

// A plain-text label's text as last drawn, with what it was drawn from: the waves behind a label
// repaint bands of it many times a second, and laying the text out again each time costs more
// than copying its pixels. The label lets it go when it hides.
class KeptLabelText {
public:
    // Whether `label` draws nothing but what this draws: plain text without a frame, indent,
    // picture, mnemonic, selection or style sheet.
    static bool suits(const QLabel& label);
    // Paints `label`'s text for `event`, laid out again only when what it depends on changed.
    void paint(QLabel& label, QPaintEvent* event);
    void release() { m_drawn = QImage(); }

private:
    QImage m_drawn;
    QString m_text;
    QColor m_colour;
    QFont m_font;
    int m_flags = 0;
    QRect m_rect;
};

// The colour `amount` of the way from `from` to `to` (alpha included), for colours in transition.
QColor blend(const QColor& from, const QColor& to, qreal amount);

// One wave of the backdrop.
struct Wave {
    qreal baseline; // fraction of the height
    qreal amplitude;
    qreal frequency; // radians per point
    qreal speed;     // radians per second
};
const std::array<Wave, 3>& waves();
// The x positions of a wave of width `width`: 0, 12, 24, ... up to the last one not beyond
// width + 12, each computed as 12 × i.
QList<qreal> waveXs(qreal width);
// The closed path of one wave at `t` seconds since 1 January 2001.
QPainterPath wavePath(const Wave& wave, const QSizeF& size, double t);
// The wave's edge at `t`: its height at each of waveXs(size.width()).
QList<qreal> waveHeights(const Wave& wave, const QSizeF& size, double t);

} // namespace HomeKit

// An icon as a fixed-size widget in one palette colour.
class HomeIcon : public QWidget {
public:
    HomeIcon(const QString& name, int size, TalvColor color, QWidget* parent = nullptr);
    void setName(const QString& name);
    void setColor(TalvColor color);
    void setColor(QColor color); // a system colour, not from the palette

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    TalvColor m_color;
    QColor m_fixed;
};

// A rounded card around its content, optionally lifting under the pointer. Clickable cards
// (setClickable) emit clicked() on a left-button release inside them.
class TalvCard : public QWidget {
    Q_OBJECT
public:
    TalvCard(int padding, bool hover, QWidget* parent = nullptr);
    ~TalvCard() override;

    // The content's layout (vertical unless replaced with setContentLayout).
    QBoxLayout* body() const { return m_body; }
    // A clickable card is reached by Tab and pressed with Space or Return as well.
    void setClickable(bool clickable);
    // A 2-point outline in the accent over the card, as for a selected meeting.
    void setOutlined(bool outlined);
    // A clickable card that is one of several choices (the meeting a list shows): a radio button
    // to assistive technologies, selected while outlined, rather than a button. Set before the
    // card is named, which fixes how it is read.
    void setChoice(bool choice) { m_choice = choice; }
    bool isChoice() const { return m_choice; }
    bool isOutlined() const { return m_outlined; }
    bool isOver() const { return m_over; }
    // How far the card has lifted, 0 at rest to 1 while the pointer is over it.
    const Transition& lift() const { return m_lift; }

Q_SIGNALS:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setOver(bool over);
    void paintCard(QPainter& p, qreal lift, QSize size) const;
    // Draws the card at rest from a small drawing of it; false where that cannot be exact.
    bool paintFromPatch(QPainter& p) const;
    void dropResting();

    int m_padding;
    bool m_hover;
    bool m_over = false;
    bool m_clickable = false;
    bool m_outlined = false;
    bool m_choice = false;
    QBoxLayout* m_body;
    Transition m_lift{Transition::Curve::spring, 0.28, 0.82};
    // The card at rest as last drawn, kept while the waves repaint bands of it; with the colours
    // it was drawn in.
    QImage m_resting;
    std::array<QColor, 3> m_restingColours;
};

// The capsule button of the home window; `danger` makes it red with white text.
class TalvButton : public QPushButton {
    Q_OBJECT
public:
    explicit TalvButton(const QString& text, bool danger = false, QWidget* parent = nullptr);
    void setDanger(bool danger);
    bool isDanger() const { return m_danger; }
    // A leading icon (a symbol name) or a leading widget-painted dot.
    void setIconName(const QString& name);
    void setPulsing(bool pulsing);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    bool m_danger;
    QString m_iconName;
    bool m_pulsing = false;
    QTimer m_frames;
    QElapsedTimer m_pulseClock;
};

// A link-styled button in the accent colour.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Three slowly moving translucent waves across the lower part of its area. Moves at most 30
// times a second (as often as an edge can move half a point), only while visible and not with
// reduce motion; takes no clicks. The waves are drawn together into one offscreen layer, and a
// frame redraws and repaints only the thin bands the wave edges crossed, so the views above and
// below it are not redrawn whole on every frame.
class WaveBackdrop : public QWidget {
public:
    using Clock = std::function<QDateTime()>;
    explicit WaveBackdrop(qreal intensity, QWidget* parent = nullptr, Clock now = {});
    bool isAnimating() const { return m_frames.isActive(); }
    // Moves the waves to the clock's time; the frame timer calls it, tests call it after moving
    // the clock.
    void advance();
    // What the last frame that moved the waves asked to repaint, in this view's coordinates.
    QRegion lastFrameRegion() const { return m_lastRegion; }
    // An opaque ground the waves lie on, painted once per size: the view then draws the two as
    // one opaque picture, and nothing below it repaints when the waves move.
    using Ground = std::function<void(QPainter&, const QRect&)>;
    void setGround(Ground paint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    double seconds() const;
    std::array<QColor, 3> colours() const;
    // Where cards of the window lie over the waves, in this view's coordinates.
    QRegion underCards() const;
    // Brings the layer to time `t`, redrawing only `region` when the layer is otherwise current;
    // takes the wave edges at `t` when they were worked out already.
    void drawLayer(double t, const QRegion& region, std::array<QList<qreal>, 3>* heights = nullptr);
    // Draws `region` of the current layer with the edges it holds; given the edges `was` that the
    // region was last drawn with, only the rows an edge moved across.
    void rasterRegion(const QRegion& region, const std::array<QColor, 3>& fills,
                      const std::array<QList<qreal>, 3>* was = nullptr);
    // Takes note of where cards lie now, drawing afresh what they no longer cover; returns that.
    QRegion uncover(const QRegion& cards);

    qreal m_intensity;
    Clock m_now;
    QTimer m_frames;
    int m_ticksPerFrame = 2;
    QImage m_layer;
    // Where the cards lay as last worked out, and the places of the cards it was worked out for.
    mutable QRegion m_underCards;
    mutable QList<QPointer<TalvCard>> m_cards;
    mutable QList<QPointer<QWidget>> m_cardPainters; // views that paint cards of their own
    mutable QList<QPoint> m_cardPlaces;
    mutable QSize m_cardsWindowSize;
    mutable quint64 m_cardsGeneration = ~quint64(0);
    bool m_layerCurrent = false;
    std::array<QColor, 3> m_layerColours;
    std::array<QList<qreal>, 3> m_heights; // the wave edges as drawn in the layer
    // What cards covered as of the last frame: frames leave the layer there as it was.
    QRegion m_covered;
    QRegion m_lastRegion;
    Ground m_groundPaint;
    QImage m_ground; // under the layer when a ground is set; the layer is then opaque
};

// The ring of a running recording: a white dot whose ring grows to 2.2 times and fades, every
// 1.2 s. Draws into `rect` of any painter; `phase` is 0..1 through one pulse.
namespace PulsingDot {
void paint(QPainter& painter, const QPointF& centre, qreal phase);
}

} // namespace talvoren
