/*
 * Builds the minimal style as a row of items, each a width and a closure that draws it, chosen by
 * the model's phase. contentSize() and paintContent() both build this row through items(), so the
 * measured capsule and the painted one follow the same rules. On each frame the meter is ticked,
 * the row is built at the clock's time, the capsule is drawn from a cache and the row is drawn
 * over it.
 */
#include "indicator/MinimalPillView.h"

#include "indicator/FrameClock.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/PillModel.h"

#include <QPainter>

#include <cmath>
#include <functional>
#include <vector>

namespace talvoren {

namespace {

using Kind = PillModel::Phase::Kind;
namespace Paint = IndicatorPaint;

// The dark-appearance system colours.
const QColor systemOrange(255, 159, 10);
const QColor systemRed(255, 69, 58);
const QColor systemGreen(48, 209, 88);
const QColor systemYellow(255, 214, 10);

constexpr double padding = 16;
constexpr double spacing = 10;
// A 7 point dot, a gap of 10, then 16 bars 3 wide with 15 gaps of 2.5 between them: 102.5 points.
// The recording closure in items() repeats these numbers, so change both together.
constexpr double meterWidth = 7 + 10 + 16 * 3 + 15 * 2.5;
constexpr double symbolSize = 15;
constexpr double spinnerSize = 16;

using Item = IndicatorPaint::RowItem;

QFont modeFont() {
    return Paint::font(11, QFont::DemiBold);
}
QFont liveFont() {
    return Paint::font(12.5, QFont::Medium);
}
QFont phaseFont() {
    return Paint::font(12, QFont::Medium);
}

void paintSpinner(QPainter& p, const QRectF& box, double t) {
    p.save();
    const QPointF c = box.center();
    // Eight spokes, the brightest turning once a second.
    const int lead = static_cast<int>(std::floor(std::fmod(std::abs(t), 1.0) * 8));
    for (int k = 0; k < 8; ++k) {
        const double angle = k * M_PI / 4;
        // How many spokes behind the lead this one is; adding 8 keeps the remainder from going
        // negative. With lead 2, spoke 2 has age 0 and opacity 0.9, spoke 1 has age 1 and about
        // 0.82, and spoke 3 has age 7 and about 0.33.
        const int age = (lead - k + 8) % 8;
        QPen pen(Paint::white(0.25 + 0.65 * (1.0 - age / 8.0)), 1.8, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // Spoke 0 points straight up because y grows downwards, and higher k goes clockwise, which
        // is also the way the lead turns.
        const QPointF dir(std::sin(angle), -std::cos(angle));
        p.drawLine(c + dir * (spinnerSize * 0.22), c + dir * (spinnerSize * 0.45));
    }
    p.restore();
}

// `t` and `accent` affect only what the closures draw, never a width, which lets contentSize()
// pass 0 and white. The closures capture values rather than the model, so the level and texts are
// those of the moment the row was built.
std::vector<Item> items(PillModel& model, double t, const QColor& accent) {
    std::vector<Item> list;
    const PillModel::Phase phase = model.phase();
    switch (phase.kind) {
    case Kind::hidden:
        break;
    case Kind::recording: {
        const double level = model.meter().level;
        list.push_back({meterWidth, [t, level, accent](QPainter& p, const QRectF& r) {
                            p.setPen(Qt::NoPen);
                            // Opacity swings between 0.2 and 1.0, one pulse about every 1.57
                            // seconds (2π / 4).
                            p.setBrush(Paint::withAlpha(accent, 0.6 + 0.4 * std::sin(4 * t)));
                            p.drawEllipse(QRectF(r.left(), r.center().y() - 3.5, 7, 7));
                            p.setBrush(Paint::white(0.92));
                            // 17 is the dot plus its gap. The last bar starts at 17 + 15 * 5.5 =
                            // 99.5 and ends at 102.5, exactly meterWidth.
                            double x = r.left() + 17;
                            for (int i = 0; i < 16; ++i) {
                                const double h = MinimalPillView::barHeight(i, t, level);
                                p.drawRoundedRect(QRectF(x, r.center().y() - h / 2, 3, h), 1.5, 1.5);
                                x += 5.5;
                            }
                        }});
        if (model.mode() != DictationMode::dictation) {
            const QString name =
                model.mode() == DictationMode::ask ? QObject::tr("Ask") : QObject::tr("Command");
            list.push_back({Paint::textWidth(modeFont(), name), [name, accent](QPainter& p, const QRectF& r) {
                                Paint::text(p, r, modeFont(), accent, name);
                            }});
        }
        // The slot takes the full textWidth however short the words are, so the capsule widens
        // once when the first words arrive and not with each new one.
        if (!model.liveText().isEmpty()) {
            const QString text = model.liveText();
            // The words change a few times a second, the frames sixty times: drawn once per text.
            list.push_back({MinimalPillView::textWidth, [text](QPainter& p, const QRectF& r) {
                                Paint::cached(p, QStringLiteral("minimal-live-%1").arg(qHash(text)), r,
                                              [r, text](QPainter& q) {
                                                  // The text is cut at its head and aligned right, so
                                                  // the newest words stay in view at a fixed edge.
                                                  Paint::text(q, r, liveFont(), Paint::white(0.92),
                                                              Paint::elideHead(liveFont(), text, r.width()),
                                                              Qt::AlignRight | Qt::AlignVCenter);
                                              });
                            }});
        }
        break;
    }
    case Kind::processing: {
        list.push_back(
            {spinnerSize, [t](QPainter& p, const QRectF& r) {
                 paintSpinner(p, QRectF(r.left(), r.center().y() - spinnerSize / 2, spinnerSize, spinnerSize),
                              t);
             }});
        // The text gets its slot even when empty, so the spacing after the spinner stays.
        const QString text = phase.text;
        list.push_back({Paint::textWidth(phaseFont(), text), [text](QPainter& p, const QRectF& r) {
                            Paint::text(p, r, phaseFont(), Paint::white(0.9), text);
                        }});
        break;
    }
    case Kind::done:
    case Kind::message: {
        // Only a message can be a warning: isError is not looked at for a done phase, and a
        // message without it gets the green check.
        const bool warning = phase.is(Kind::message) && phase.isError;
        const Paint::Symbol symbol =
            warning ? Paint::Symbol::exclamationCircleFill : Paint::Symbol::checkCircleFill;
        const QColor colour = warning ? systemYellow : systemGreen;
        list.push_back({symbolSize, [symbol, colour](QPainter& p, const QRectF& r) {
                            Paint::symbol(p, symbol, r, colour, symbolSize, QColor(0, 0, 0));
                        }});
        const QString text = phase.text;
        list.push_back({Paint::textWidth(phaseFont(), text), [text](QPainter& p, const QRectF& r) {
                            Paint::text(p, r, phaseFont(), Qt::white, text);
                        }});
        break;
    }
    }
    return list;
}

} // namespace

// Passes false for reduceMotion, so the base class never freezes motionTime() for this style.
MinimalPillView::MinimalPillView(PillModel& model, FrameClock& clock, QWidget* parent)
    : IndicatorView(model, clock, false, parent) {}

QColor MinimalPillView::accentOf(const PillModel& model) {
    switch (model.mode()) {
    case DictationMode::command:
        return QColor::fromRgbF(0.62f, 0.48f, 1.0f);
    case DictationMode::ask:
        return QColor::fromRgbF(0.25f, 0.78f, 0.85f);
    case DictationMode::dictation:
        break;
    }
    // Only dictation gets here, so the lock changes the colour of dictation alone; command and ask
    // keep theirs.
    return model.locked() ? systemOrange : systemRed;
}

double MinimalPillView::barHeight(int i, double t, double level) {
    // The offset of 0.8 per bar makes a wave run along the meter. At level 1 the wave spans 2.2 to
    // 22 points, and the floor lifts the low end to 3. At level 0 every bar is 3 by 3, a dot with
    // its 1.5 corner radius. Levels above 1 are not capped here.
    return std::max(3.0, 22.0 * level * (0.55 + 0.45 * std::sin(7 * t + 0.8 * i)));
}

QSizeF MinimalPillView::contentSize() const {
    if (m_model.phase().is(Kind::hidden)) return {0, 0};
    return {Paint::rowWidth(items(m_model, 0, Qt::white), padding, spacing), height};
}

bool MinimalPillView::animating() const {
    const Kind kind = m_model.phase().kind;
    return kind == Kind::recording || kind == Kind::processing;
}

void MinimalPillView::paintContent(QPainter& painter) {
    if (m_model.phase().is(Kind::hidden)) return;
    // Must come before items(), which reads the meter's level for this frame.
    if (m_model.phase().is(Kind::recording)) m_model.meter().tick(now());
    const double t = m_clock.seconds();
    const QColor colour = accentOf(m_model);
    const std::vector<Item> list = items(m_model, t, colour);
    const QRectF box(0, 0, Paint::rowWidth(list, padding, spacing), height);
    const QColor border =
        m_model.mode() != DictationMode::dictation ? Paint::withAlpha(colour, 0.5) : Paint::white(0.14);
    // The border colour is the part of the look that varies besides the size, which cached() adds
    // to the key itself. HexArgb keeps the opacity in the name, so borders differing only in alpha
    // do not share a pixmap.
    Paint::cached(painter, QStringLiteral("minimal-") + border.name(QColor::HexArgb), box,
                  [box, border](QPainter& p) {
                      p.fillPath(Paint::capsule(box), Paint::black(0.86));
                      p.setPen(QPen(border, 1));
                      p.setBrush(Qt::NoBrush);
                      // Inset by half the pen's width, so the outer edge of the 1 point stroke
                      // lies on the box instead of being cut off by the cached area.
                      p.drawPath(Paint::capsule(box.adjusted(0.5, 0.5, -0.5, -0.5)));
                  });
    Paint::drawRow(painter, list, padding, spacing, height);
}

} // namespace talvoren
