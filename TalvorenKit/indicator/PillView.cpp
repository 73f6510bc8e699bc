#include "indicator/PillView.h"

#include "indicator/CaptionsCard.h"
#include "indicator/ExpressiveIndicator.h"
#include "indicator/FrameClock.h"
#include "indicator/HaloView.h"
#include "indicator/IndicatorAccent.h"
#include "indicator/MinimalPillView.h"
#include "indicator/PillModel.h"
#include "indicator/WriteInChip.h"
#include "platform/ScreenReader.h"

#include <algorithm>
#include <vector>

namespace talvoren {

namespace {
using Kind = PillModel::Phase::Kind;
constexpr double stackGap = 10;
constexpr double bottomInset = 22;
constexpr double leadingInset = 40;
} // namespace

PillView::PillView(PillModel& model, MotionSettings& motion, QWidget* parent)
    : QWidget(parent), m_model(model), m_motion(motion), m_clock(new FrameClock(model.clock(), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_model, &PillModel::changed, this, [this] {
        rebuild();
        relayout();
        updateClock();
        // Running frames draw the style view anew each time; a still one is drawn once now.
        if (m_style && !m_clock->isRunning()) m_style->update();
    });
    connect(m_clock, &FrameClock::frame, this, [this] {
        // The style's size can follow the time (the elapsed clock) between model changes.
        auto* view = qobject_cast<IndicatorView*>(m_style);
        const bool moving = transitionsMoving();
        if (moving || m_wasMoving) {
            // Moving parts are placed anew; a part that has finished leaving goes.
            m_wasMoving = moving;
            rebuild();
            relayout();
        } else if ((view && view->contentSize() != m_laidOutSize) ||
                   (m_card && m_card->contentSize() != m_laidOutCardSize)) {
            relayout();
        }
        // Painted now and in one pass: an update would cost the event loop another round a
        // frame, and a pass of its own for each part a round trip to the X server.
        QRegion dirty;
        if (m_style) dirty += m_style->geometry();
        if (m_card && (m_card->animating() || m_cardChanged)) dirty += m_card->geometry();
        m_cardChanged = false;
        if (!dirty.isEmpty()) {
            if (m_present)
                m_present(dirty);
            else
                repaint(dirty);
        }
        updateClock();
    });
    rebuild();
    relayout();
}

PillView::~PillView() = default;

void PillView::setAlpha(double alpha) {
    m_alpha = alpha;
    if (auto* view = qobject_cast<IndicatorView*>(m_style)) view->setOpacity(alpha);
    if (m_card) m_card->setOpacity(alpha * m_cardMotion.visibility(m_clock->seconds()));
}

bool PillView::showsCaptions(const PillModel& model) {
    const PillModel::Phase phase = model.phase();
    if (!model.captionsOn() || model.mode() != DictationMode::dictation) return false;
    return phase.is(Kind::recording) || phase.is(Kind::processing) ||
           (phase.is(Kind::done) && model.finalText().has_value());
}

bool PillView::showsChip(const PillModel& model) {
    return model.writeIn().has_value() && model.phase().is(Kind::recording) &&
           model.mode() == DictationMode::dictation;
}

void PillView::resizeEvent(QResizeEvent*) {
    relayout();
}

void PillView::showEvent(QShowEvent*) {
    m_lowPower = m_motion.lowPower();
    rebuild();
    relayout();
    updateClock();
}

void PillView::hideEvent(QHideEvent*) {
    m_clock->stop();
}

// Creates the style view for the model's style (and the chip and card as the state asks).
void PillView::rebuild() {
    const int style = static_cast<int>(m_model.style());
    if (!m_style || m_builtStyle != style) {
        delete m_style;
        // Read when the view is built, as the system setting may change between takes.
        const bool reduce = m_motion.reduceMotion();
        m_lowPower = m_motion.lowPower();
        IndicatorView* view = nullptr;
        switch (m_model.style()) {
        case IndicatorStyle::halo:
            view = new HaloView(m_model, *m_clock, reduce, this);
            break;
        case IndicatorStyle::minimal:
            view = new MinimalPillView(m_model, *m_clock, this);
            break;
        default:
            view = new ExpressiveIndicator(m_model, m_model.style(), *m_clock, reduce, this);
            break;
        }
        view->setOpacity(m_alpha);
        view->show();
        m_style = view;
        m_builtStyle = style;
    }
    // Parts that come or go together with the captions switch move with the spring; any other
    // change, or every change when motion is reduced, happens at once.
    const double now = m_clock->seconds();
    const bool captions = showsCaptions(m_model);
    // The view's first state is shown as it is.
    const bool animated = m_built && captions != m_showedCaptions && !m_motion.reduceMotion();
    m_built = true;
    m_showedCaptions = captions;
    m_cardMotion.update(captions, animated, now);
    if (auto* expressive = qobject_cast<ExpressiveIndicator*>(m_style)) expressive->follow(animated);
    m_chipMotion.update(showsChip(m_model), animated, now);
    if (animated) m_wasMoving = true;

    if (showsChip(m_model)) {
        const QString label = PillModel::chipLabel(*m_model.writeIn());
        if (!m_chip) {
            m_chip = new WriteInChip(
                label,
                [this] {
                    if (m_model.onChipTap) m_model.onChipTap();
                },
                this);
            m_chip->show();
        } else if (m_chip->label() != label) {
            m_chip->setLabel(label);
        }
    } else if (m_chip && !m_chipMotion.exists(now)) {
        // The last reported frame stays in the model; the controller pairs it with the phase.
        delete m_chip;
        m_chip = nullptr;
    }
    if (m_chip) m_chip->setOpacity(m_chipMotion.visibility(now));
    if (captions || (m_card && m_cardMotion.exists(now))) {
        if (!m_card) {
            m_card = new CaptionsCard(m_model, *m_clock, this, m_motion.reduceMotion());
            m_card->setOpacity(m_alpha);
            m_card->show();
        }
        m_card->setAccent(IndicatorAccent::color(
            m_model.mode(), m_model.theme(), false,
            m_model.theme() == IndicatorTheme::custom ? IndicatorAccent::customTheme() : UserTheme{},
            m_clock->seconds()));
        m_card->setOpacity(m_alpha * m_cardMotion.visibility(now));
        // While frames run, the card's new drawing goes out with the next one: a paint of its
        // own would cost the toolkit's round of painting and another copy to the X server.
        if (m_clock->isRunning())
            m_cardChanged = true;
        else
            m_card->update();
    } else if (m_card) {
        delete m_card;
        m_card = nullptr;
    }
}

// Stacks card, chip and style view, places the group in the panel and scales it about its
// anchor point: the scale is a drawing transform, so the insets stay fixed.
void PillView::relayout() {
    auto* view = qobject_cast<IndicatorView*>(m_style);
    if (!view) return;
    const bool island = m_model.style() == IndicatorStyle::island;
    const double scale = m_model.scale() > 0 ? m_model.scale() : 1.0;

    // A part coming or going takes its share of the stack's height as far as it is in; the card
    // slides in from (and out to) the bottom edge, or the top edge under the island.
    struct Entry {
        QWidget* widget;
        QSizeF size;
        double margin;
        double share;
        double slide;
    };
    const double now = m_clock->seconds();
    const double cardIn = m_cardMotion.visibility(now);
    const double chipIn = m_chipMotion.visibility(now);
    std::vector<Entry> stack;
    if (m_card && !island)
        stack.push_back({m_card, m_card->contentSize(), CaptionsCard::margin, cardIn,
                         (1 - cardIn) * m_card->contentSize().height()});
    if (m_chip) stack.push_back({m_chip, m_chip->naturalSize(), 0, chipIn, 0});
    stack.push_back({view, view->contentSize(), IndicatorView::margin, 1, 0});
    if (m_card && island)
        stack.push_back({m_card, m_card->contentSize(), CaptionsCard::margin, cardIn,
                         -(1 - cardIn) * m_card->contentSize().height()});

    double stackWidth = 0;
    double stackHeight = 0;
    for (const Entry& entry : stack) {
        stackWidth = std::max(stackWidth, entry.size.width());
        stackHeight += (entry.size.height() + stackGap) * entry.share;
    }
    stackHeight -= stackGap;

    const bool anchored = m_model.anchoredLeading();
    const double left = anchored ? leadingInset : (width() - stackWidth) / 2;
    const double top = island ? m_model.topInset() : height() - bottomInset - stackHeight;
    const QRectF group(left, top, stackWidth, stackHeight);
    const QPointF pivot = anchored ? group.bottomLeft()
                          : island ? QPointF(group.center().x(), group.top())
                                   : QPointF(group.center().x(), group.bottom());
    auto place = [&](const QRectF& r) {
        return QRectF(pivot + (r.topLeft() - pivot) * scale, r.size() * scale);
    };

    double y = top;
    for (const Entry& entry : stack) {
        const QRectF item(group.center().x() - entry.size.width() / 2, y + entry.slide, entry.size.width(),
                          entry.size.height());
        const QRectF placed = place(item);
        const double m = entry.margin * scale;
        entry.widget->setGeometry(placed.adjusted(-m, -m, m, m).toAlignedRect());
        y += (entry.size.height() + stackGap) * entry.share;
    }
    if (m_chip) {
        m_chip->setScale(scale);
        m_model.chipFrame = QRectF(m_chip->geometry());
    }
    view->setScale(scale);
    m_laidOutSize = view->contentSize();
    if (m_card) {
        m_card->setScale(scale);
        m_laidOutCardSize = m_card->contentSize();
    }
    Q_EMIT laidOut();
}

namespace {

// The pixels of a rounded rectangle: two crossed rectangles and a circle in each corner.
QRegion rounded(const QRect& r, int radius) {
    radius = std::clamp(radius, 0, std::min(r.width(), r.height()) / 2);
    if (radius == 0) return r;
    const int d = 2 * radius;
    QRegion region(r.adjusted(radius, 0, -radius, 0));
    region += r.adjusted(0, radius, 0, -radius);
    region += QRegion(r.left(), r.top(), d, d, QRegion::Ellipse);
    region += QRegion(r.right() + 1 - d, r.top(), d, d, QRegion::Ellipse);
    region += QRegion(r.left(), r.bottom() + 1 - d, d, d, QRegion::Ellipse);
    region += QRegion(r.right() + 1 - d, r.bottom() + 1 - d, d, d, QRegion::Ellipse);
    return region;
}

} // namespace

QRegion PillView::drawnRegion() const {
    // The shapes as drawn, capsules and the card's rounded corners, so that a window cut to them
    // shows no corner of black.
    QRegion region;
    const double scale = m_model.scale() > 0 ? m_model.scale() : 1.0;
    if (auto* view = qobject_cast<IndicatorView*>(m_style)) {
        const QRect content = view->contentRect().translated(view->pos()).toAlignedRect();
        region += rounded(content, content.height() / 2);
    }
    if (m_chip) region += rounded(m_chip->geometry(), m_chip->height() / 2);
    if (m_card) {
        const double m = CaptionsCard::margin * scale;
        region += rounded(QRectF(m_card->geometry()).adjusted(m, m, -m, -m).toAlignedRect(), int(16 * scale));
    }
    return region;
}

bool PillView::transitionsMoving() const {
    const double now = m_clock->seconds();
    return m_cardMotion.moving(now) || m_chipMotion.moving(now);
}

// The one frame timer runs only while the panel shows and something moves.
void PillView::updateClock() {
    auto* view = qobject_cast<IndicatorView*>(m_style);
    const bool moving =
        isVisible() && view && (view->animating() || transitionsMoving() || (m_card && m_card->animating()));
    if (!moving) {
        m_clock->stop();
        return;
    }
    const bool capped = view->capsInLowPower() &&
                        (m_model.style() == IndicatorStyle::halo || !m_model.phase().is(Kind::recording));
    m_clock->start(capped && m_lowPower ? 30 : 60);
}

} // namespace talvoren
