#pragma once

// What a view paints in words: each text drawn, with where it starts, read from the painter's
// own calls rather than from the widgets that hold the texts.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <vector>

namespace talvoren::testing {

// A page that keeps each text painted on it, with where it starts, and draws nothing.
class TextPage final : public QPaintDevice {
public:
    struct Text {
        QPointF at;
        QString text;
    };
    explicit TextPage(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<Text> texts() const { return m_engine.texts; }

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
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        default:
            return m_size.width() * 254 / 96;
        }
    }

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
    QSize m_size;
    mutable Engine m_engine;
};

} // namespace talvoren::testing
