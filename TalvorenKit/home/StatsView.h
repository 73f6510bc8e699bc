#pragma once

#include "home/StatsSummary.h"
#include "ui/PaintedItems.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace talvoren {

// The statistics window's content: the week's figures, a 14-day chart, the top applications,
// what the clean-up did and an all-time line, over the brand backdrop, in the app's appearance.
class StatsView : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<StatsSummary()>;

    // A fixed summary (never changes), or a live one recomputed from `source` each time the
    // view comes on screen.
    explicit StatsView(const StatsSummary& summary, QWidget* parent = nullptr);
    explicit StatsView(Source live, QWidget* parent = nullptr);

    const StatsSummary& summary() const { return m_summary; }
    bool isLive() const { return bool(m_source); }

    QSize sizeHint() const override { return {640, 560}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void exposeParts();
    // Paints the view and notes each text it draws with its place, for the accessibility bus.
    void draw(QPainter& p);

    StatsSummary m_summary;
    QList<PaintedItems::Item> m_parts;
    Source m_source;
};

} // namespace talvoren
