#pragma once

// What a view paints in words: each text drawn, with where it starts, read from the painter's
// own calls rather than from the widgets that hold the texts.
#include <QEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTextItem>
#include <QWidget>

#include <climits>
#include <memory>
#include <vector>

namespace talvoren::testing {

// A paint device of a window's size at 96 dpi that keeps no pixels: whatever is painted on it
// reaches its engine as calls, texts among them.
class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize m_size;
};

// A page that keeps each text painted on it, with where it starts, and draws nothing.
class TextPage final : public RecordingDevice {
public:
    struct Text {
        QPointF at;
        QString text;
    };
    explicit TextPage(QSize size) : RecordingDevice(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<Text> texts() const { return m_engine.texts; }

private:
    class Engine final : public QPaintEngine {
    public:
        std::vector<Text> texts;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // The engine's own falls back on the other polygon call, which falls back on this one.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            texts.push_back({painter()->transform().map(at), item.text()});
        }
        Type type() const override { return User; }
    };
    mutable Engine m_engine;
};

// One run of text as a widget painted it: a label's line, a button's title, a span of rich text,
// a chart's axis figure, a painted list's row.
struct PaintedText {
    QString text;
    // Where it stands in the window, cut to what of the widget shows.
    QRect area;
    QFont font;
    QPointer<QWidget> widget;
};

// Every run of text `window` paints, found by painting it once more into a device that keeps
// each run's place instead of its pixels. Whatever draws the text (a style, a label, a text
// document, a view's own paint event) hands each run to the device the same way.
class PaintedTexts {
public:
    static std::vector<PaintedText> of(QWidget& window) {
        Device device(window.size());
        Painting painting(window, device.engine);
        window.render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return std::move(device.engine.runs);
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& changed) override {
            if (changed.state() & QPaintEngine::DirtyTransform) m_transform = changed.transform();
        }
        // Only the text is kept.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            // A run of glyphs alone (drawn from a glyph run) has no characters to tell.
            const QString text = item.text().isEmpty() ? QStringLiteral("(glyphs)") : item.text();
            if (text.trimmed().isEmpty() || item.width() <= 0) return;
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            // The widget's own part of the window as it is painted: text past its edge, or
            // scrolled out of sight, is nowhere on the screen.
            QRegion region = QRegion(m_transform.mapRect(box).toAlignedRect()) & systemClip();
            // Nor is text past the clip the view paints it in (a line of words cut at its end).
            if (QPainter* drawing = QPaintEngine::painter(); drawing && drawing->hasClipping())
                region &= drawing->combinedTransform().map(drawing->clipRegion());
            const QRect shown = region.boundingRect();
            if (shown.isEmpty()) return;
            runs.push_back({text, shown, item.font(), painter});
        }

        std::vector<PaintedText> runs;
        QPointer<QWidget> painter;

    private:
        QTransform m_transform;
    };

    struct Device final : RecordingDevice {
        explicit Device(QSize size) : RecordingDevice(size) {}
        QPaintEngine* paintEngine() const override { return &engine; }
        mutable Engine engine;
    };

    // Notes which widget is painting: each paints whole before the next begins.
    class Painting final : public QObject {
    public:
        Painting(QWidget& window, Engine& engine) : m_engine(engine) {
            window.installEventFilter(this);
            for (QWidget* w : window.findChildren<QWidget*>())
                w->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) m_engine.painter = static_cast<QWidget*>(watched);
            return false;
        }

    private:
        Engine& m_engine;
    };
};

} // namespace talvoren::testing
