/*
 * Holds a set of indicator models and views still at one moment and paints them into a single
 * picture. Models come first, then the views that read them, built while the shared clock stands
 * one second before the sheet's moment; settle() then moves the clock to that moment before
 * anything is painted. Painting runs the caller's paint function, which places the views through
 * drawView().
 */
#include "eval/PreviewSheet.h"

#include "indicator/ExpressiveIndicator.h"
#include "indicator/HaloView.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/MinimalPillView.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace talvoren {

PreviewSheet::PreviewSheet(const QDateTime& now, QWidget* parent)
    : QWidget(parent), m_now(now), m_clock([now] { return now; }) {
    m_clock.setFixed(now.addSecs(-1));
}

PreviewSheet::~PreviewSheet() {
    // Views read their models while they go.
    m_views.clear();
    m_models.clear();
}

PillModel& PreviewSheet::addModel(float level, const AudioMeter::Bands& bands) {
    const QDateTime now = m_now;
    auto model = std::make_unique<PillModel>([now] { return now; });
    model->setTheme(IndicatorTheme::talv);
    model->setStartedAt(now.addSecs(-takeSeconds));
    model->setPhase(PillModel::Phase::recording());
    AudioMeter& meter = model->meter();
    meter.level = meter.targetLevel = level;
    meter.bands = meter.targetBands = bands;
    m_models.push_back(std::move(model));
    // Each model has its own heap allocation, so this reference stays valid when a later call
    // makes the vector grow.
    return *m_models.back();
}

IndicatorView& PreviewSheet::addView(PillModel& model, IndicatorStyle style, bool reduceMotion) {
    switch (style) {
    case IndicatorStyle::halo:
        return keep(std::make_unique<HaloView>(model, m_clock, reduceMotion));
    case IndicatorStyle::minimal:
        return keep(std::make_unique<MinimalPillView>(model, m_clock));
    default:
        return keep(std::make_unique<ExpressiveIndicator>(model, style, m_clock, reduceMotion));
    }
}

IndicatorView& PreviewSheet::keep(std::unique_ptr<IndicatorView> view) {
    m_views.push_back(std::move(view));
    return *m_views.back();
}

void PreviewSheet::settle() {
    m_clock.setFixed(m_now);
}

QSize PreviewSheet::sizeHint() const {
    // Rounded up, so a fractional sheet height is not cut off at the bottom edge.
    return {int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))};
}

void PreviewSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (paint) paint(painter);
}

void PreviewSheet::drawView(QPainter& painter, IndicatorView& view, const QPointF& at) {
    view.resize(view.sizeHint());
    // Drawn through an image of the sheet's pixel density, so the sheet's clip applies to it.
    const double ratio = painter.device()->devicePixelRatioF();
    QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter into(&image);
        // Without DrawWindowBackground the pixels around the indicator stay transparent and the
        // sheet shows through.
        view.render(&into, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // Moves the widget so that its content, not the margin around it, lands at `at`: with content
    // starting at (20, 20) and `at` (100, 50), the widget goes to (80, 30).
    const QPointF origin = at - view.contentRect().topLeft();
    painter.drawImage(QRectF(origin, QSizeF(view.size())), image);
}

QFont PreviewSheet::systemFont(double points, QFont::Weight weight) {
    return IndicatorPaint::font(points, weight);
}

} // namespace talvoren
