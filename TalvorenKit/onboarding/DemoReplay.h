#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace talvoren {

// A self-running card that shows what a dictation does: the spoken words arrive one by one under
// a small recording pill, the fillers and the false start are struck out, and the finished
// sentence appears. Everything it shows comes from the clock, so two cards run in step.
class DemoReplay final : public QWidget {
public:
    struct Script {
        QStringList raw;
        QSet<int> dropped;
        QString clean;
        double cycle = 8; // seconds, > 0
        // The built-in script of the welcome step.
        static Script builtIn();
    };

    // What one redraw shows at `p` seconds into the loop.
    struct Frame {
        int shown = 0;
        bool listening = false;
        bool striking = false;
        bool done = false;
        QString status;
        QList<double> bars; // eleven heights in points
        // How far the result row is in, 0 to 1: it eases in over 0.4 s once done and out again
        // over 0.4 s from the start of the next loop; with reduced motion it is 0 or 1.
        double result = 0;

        friend bool operator==(const Frame&, const Frame&) = default;
    };
    static Frame frame(const Script& script, double p, bool reduceMotion = false);
    // The loop position of a moment: seconds since 1 January 2001 UTC, modulo the cycle.
    static double phase(const QDateTime& now, double cycle);

    using Clock = std::function<QDateTime()>;
    explicit DemoReplay(Script script = Script::builtIn(), QWidget* parent = nullptr, Clock now = {});

    QSize sizeHint() const override;
    bool isAnimating() const { return m_frames.isActive(); }
    // Shows the clock's moment, redrawing only what differs from the frame on screen: much of a
    // loop stands still. The frame timer calls it; tests call it after moving the clock.
    void advance();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    Frame current() const;
    // The recording pill with its status, in this view's coordinates, shadow included.
    QRectF pillRect(const QString& status) const;
    // The status text's width: asked several times a frame, and shaping it each time shows.
    qreal statusWidth(const QString& status) const;
    // Where the words and the result lie, below the pill.
    QRect belowPill(const QString& status) const;
    void paintPill(QPainter& p, const Frame& f) const;
    void paintBelowPill(QPainter& p, const Frame& f, const QRegion& asked) const;
    // Paints the card into m_ground, once per size and pixel ratio.
    void paintGround(qreal ratio);

    Script m_script;
    Clock m_now;
    QTimer m_frames;
    std::optional<Frame> m_shown;
    QImage m_ground;
    mutable QHash<QString, qreal> m_statusWidths;
    // The heard words' widths, and the result row as drawn; let go when hidden.
    qreal wordWidth(const QString& word) const;
    mutable QHash<QString, qreal> m_wordWidths;
    mutable QImage m_result;
    // The level bars, an opaque view of their own inside the pill: their 30 frames a second
    // then repaint nothing beneath them.
    QWidget* m_bars;
};

} // namespace talvoren
