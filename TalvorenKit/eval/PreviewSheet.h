#pragma once

#include "indicator/FrameClock.h"
#include "indicator/IndicatorTypes.h"
#include "indicator/PillModel.h"

#include <QDateTime>
#include <QFont>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace talvoren {

class IndicatorView;

// The canvas of the indicator previews: a fixed-size view that paints a sheet and draws real
// indicator views into it, all frozen at one moment. It owns the models and the views it draws.
class PreviewSheet : public QWidget {
    Q_OBJECT

public:
    // Every take on the sheet started this long before `now`.
    static constexpr int takeSeconds = 74;

    explicit PreviewSheet(const QDateTime& now, QWidget* parent = nullptr);
    ~PreviewSheet() override;

    // A recording model in the talv theme, `takeSeconds` old, the meter held at `level` and `bands`.
    PillModel& addModel(float level, const AudioMeter::Bands& bands);
    // The view a style draws for `model` (halo, minimal or expressive), kept by the sheet. Views
    // are made a second before `now`, so that a drawn check has finished its stroke by then.
    IndicatorView& addView(PillModel& model, IndicatorStyle style, bool reduceMotion);
    // Keeps a view made by the caller.
    IndicatorView& keep(std::unique_ptr<IndicatorView> view);
    FrameClock& clock() { return m_clock; }
    void settle();

    void setSheetSize(const QSizeF& size) { m_size = size; }
    QSize sizeHint() const override;
    // Paints the sheet; views are drawn with drawView() from inside it.
    std::function<void(QPainter&)> paint;

    // Draws `view` with its drawing's top-left at `at` (the room for glows lies around it).
    static void drawView(QPainter& painter, IndicatorView& view, const QPointF& at);
    static QFont systemFont(double points, QFont::Weight weight);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QDateTime m_now;
    FrameClock m_clock;
    std::vector<std::unique_ptr<PillModel>> m_models;
    std::vector<std::unique_ptr<IndicatorView>> m_views;
    QSizeF m_size;
};

} // namespace talvoren
