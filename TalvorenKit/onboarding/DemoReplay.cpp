#include "onboarding/DemoReplay.h"

#include "onboarding/OnboardingKit.h"
#include "ui/Brand.h"
#include "ui/FramePresenter.h"
#include "ui/HomeKit.h"
#include "ui/Motion.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace talvoren {

DemoReplay::Script DemoReplay::Script::builtIn() {
    return {{QStringLiteral("um"), QStringLiteral("so"), QStringLiteral("let's"), QStringLiteral("meet"),
             QStringLiteral("on"), QStringLiteral("Tuesday,"), QStringLiteral("no"), QStringLiteral("wait,"),
             QStringLiteral("Wednesday"), QStringLiteral("at"), QStringLiteral("five")},
            {0, 1, 5, 6, 7},
            QStringLiteral("Let's meet on Wednesday at 5."),
            8};
}

double DemoReplay::phase(const QDateTime& now, double cycle) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const double t = reference.msecsTo(now) / 1000.0;
    const double p = std::fmod(t, cycle);
    return p < 0 ? p + cycle : p;
}

DemoReplay::Frame DemoReplay::frame(const Script& script, double p, bool reduceMotion) {
    constexpr double doneAt = 4.3, fade = 0.4;
    Frame f;
    f.shown = std::min(int(std::floor(p / 0.28)) + 1, int(script.raw.size()));
    f.listening = p < 3.3;
    f.striking = p > 3.5;
    f.done = p > 4.3;
    f.status = f.done        ? QStringLiteral("Inserted · 0.31 s")
               : f.listening ? QStringLiteral("Listening…")
                             : QStringLiteral("Polishing…");
    for (int i = 0; i < 11; ++i)
        f.bars << (f.listening ? std::abs(std::sin(7 * p + 0.9 * i)) * std::sin(M_PI * (i + 1) / 12) * 16 + 4
                               : 3.0);
    // Derived from the clock like the rest: the row eases in after `doneAt` and, from where the
    // previous loop left it, eases out from the loop's start.
    if (reduceMotion)
        f.result = f.done ? 1 : 0;
    else if (f.done)
        f.result = Motion::easeOut(p - doneAt, fade);
    else
        f.result = (script.cycle > doneAt ? Motion::easeOut(script.cycle - doneAt, fade) : 0) *
                   (1 - Motion::easeOut(p, fade));
    return f;
}

namespace {
QRectF cardRect(const QRect& rect) {
    return QRectF(rect).adjusted(0.5, 0.5, -0.5, -6);
}
QFont pillFont() {
    return OnboardingKit::font(12, QFont::Medium);
}
constexpr qreal barsWidth = 11 * 3 + 10 * 2.5;
// The capsule's fill, under the bars.
QColor pillFill() {
    return QColor::fromRgbF(0.06f, 0.1f, 0.09f);
}
// The bars' left edge and middle line: they start after the capsule's 14-point inset and its
// 7-point dot with 10 points of room, and sit on the capsule's middle.
QPointF barsOrigin(const QRect& rect) {
    const QRectF card = cardRect(rect);
    return {card.left() + 16 + 14 + 7 + 10, card.top() + 16 + 18};
}
void paintBar(QPainter& p, const QRectF& bar) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::mint());
    p.drawRoundedRect(bar, 1.5, 1.5);
}

// Paints the bars over the capsule's fill on every pixel it has. The bars change 30 times a
// second while the demo listens: each is copied from a small drawing of a bar of its height,
// made once (heights to a quarter of a pixel: the ends move by an eighth of one at most).
class Bars final : public QWidget {
public:
    Bars(std::function<QList<double>()> heights, QWidget* parent)
        : QWidget(parent), m_heights(std::move(heights)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const qreal ratio = HomeKit::deviceRatio(p);
        if (ratio != m_ratio) {
            m_drawn.clear();
            m_ratio = ratio;
        }
        p.fillRect(rect(), pillFill());
        const QPointF origin = barsOrigin(parentWidget()->rect()) - QPointF(pos());
        qreal x = origin.x();
        for (const double h : m_heights()) {
            // In quarters of a pixel.
            const int quarters = int(std::lround(h * ratio * 4));
            const qreal height = quarters / (4 * ratio);
            // The drawing starts at the whole point left of the bar and above its top.
            const qreal top = origin.y() - height / 2;
            const QPoint at(int(std::floor(x)), int(std::floor(top)));
            const QPointF offset(x - at.x(), top - at.y());
            const auto key = quint64(quarters) << 32 | quint64(std::lround(offset.x() * 64)) << 16 |
                             quint64(std::lround(offset.y() * 64));
            auto drawn = m_drawn.constFind(key);
            if (drawn == m_drawn.cend()) {
                const QSize size(int(std::ceil(offset.x() + 3)), int(std::ceil(offset.y() + height)));
                QImage bar((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                bar.setDevicePixelRatio(ratio);
                bar.fill(Qt::transparent);
                QPainter layer(&bar);
                paintBar(layer, QRectF(offset, QSizeF(3, height)));
                drawn = m_drawn.insert(key, bar);
            }
            p.drawImage(at, *drawn);
            x += 3 + 2.5;
        }
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        m_drawn.clear();
    }

private:
    std::function<QList<double>()> m_heights;
    QHash<quint64, QImage> m_drawn;
    qreal m_ratio = 0;
};
} // namespace

DemoReplay::DemoReplay(Script script, QWidget* parent, Clock now)
    : QWidget(parent), m_script(std::move(script)), m_now(std::move(now)),
      m_bars(new Bars([this] { return current().bars; }, this)) {
    if (!(m_script.cycle > 0)) m_script.cycle = 8;
    if (!m_now) m_now = [] { return QDateTime::currentDateTimeUtc(); };
    m_frames.setSingleShot(true);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &DemoReplay::advance);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

DemoReplay::Frame DemoReplay::current() const {
    return frame(m_script, phase(m_now(), m_script.cycle), Motion::environment().reduceMotion());
}

void DemoReplay::advance() {
    const bool reduce = Motion::environment().reduceMotion();
    const double p = phase(m_now(), m_script.cycle);
    const Frame f = frame(m_script, p, reduce);
    // Much of a loop stands still (from "Polishing…" on, only a few moments change): the next
    // tick comes at the first frame that differs, looked for a frame's time at a time, and at
    // least twice a second. Ticks fall on the process's shared animation ticks, so the waves
    // behind paint in the same pass.
    constexpr int longest = 15;
    int ahead = 1;
    while (ahead < longest && frame(m_script, std::fmod(p + ahead / 30.0, m_script.cycle), reduce) == f)
        ++ahead;
    m_frames.start(Motion::untilFrame(ahead));
    if (m_shown == f) return;
    // While it listens only the level bars move: the rest of the card stays as drawn.
    Frame still = f;
    if (m_shown) still.bars = m_shown->bars;
    if (m_shown && still == *m_shown) {
        FramePresenter::update(m_bars);
    } else if (m_shown && f.status == m_shown->status) {
        // A new word, a struck one or the result moving: the pill stays as drawn, and of the
        // rows below it only the one that changed repaints.
        if (f.bars != m_shown->bars) FramePresenter::update(m_bars);
        const QRectF card = cardRect(rect());
        const qreal wordsTop = pillRect(f.status).adjusted(1, 1, -1, -5).bottom() + 12;
        QRegion changed;
        if (f.shown != m_shown->shown || f.striking != m_shown->striking)
            changed += QRectF(card.left(), wordsTop - 1, card.width(), 22 + 2).toAlignedRect();
        // The result row slides 6 points while it fades.
        if (f.result != m_shown->result)
            changed += QRectF(card.left(), wordsTop + 22 + 12 - 1, card.width(), 28 + 6 + 2).toAlignedRect();
        FramePresenter::update(this, changed.isEmpty() ? QRegion(belowPill(f.status))
                                                       : changed & belowPill(f.status));
    } else {
        FramePresenter::update(this);
        // The bars are opaque: a repaint of the card leaves them as they were.
        FramePresenter::update(m_bars);
    }
}

QRect DemoReplay::belowPill(const QString& status) const {
    const QRectF card = cardRect(rect());
    const QRectF pill = pillRect(status).adjusted(1, 1, -1, -5);
    return QRectF(card.left(), pill.bottom() + 8, card.width(), card.height()).toAlignedRect() & rect();
}

qreal DemoReplay::statusWidth(const QString& status) const {
    const auto known = m_statusWidths.constFind(status);
    if (known != m_statusWidths.cend()) return *known;
    return *m_statusWidths.insert(status, QFontMetricsF(pillFont()).horizontalAdvance(status));
}

QRectF DemoReplay::pillRect(const QString& status) const {
    const qreal pillWidth = 14 + 7 + 10 + barsWidth + 10 + statusWidth(status) + 14;
    const QRectF card = cardRect(rect());
    // Its shadow lies 4 below.
    return QRectF(card.left() + 16, card.top() + 16, pillWidth, 36 + 4).adjusted(-1, -1, 1, 1);
}

void DemoReplay::paintGround(qreal ratio) {
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_ground.size() == pixels && m_ground.devicePixelRatio() == ratio) return;
    m_ground = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_ground.setDevicePixelRatio(ratio);
    m_ground.fill(Qt::transparent);
    QPainter p(&m_ground);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect(rect());
    QPainterPath outline;
    outline.addRoundedRect(card, 16, 16);
    p.fillPath(outline.translated(0, 4), QColor::fromRgbF(0, 0, 0, 0.05f));
    p.fillPath(outline, QColor::fromRgbF(1, 1, 1, 0.9f));
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.06f), 1));
    p.drawPath(outline);
}

QSize DemoReplay::sizeHint() const {
    // Padding 16, pill 36, 12, words 22, 12, result line 28, padding 16, room for the shadow.
    return {560, 16 + 36 + 12 + 22 + 12 + 28 + 16 + 6};
}

void DemoReplay::showEvent(QShowEvent*) {
    m_frames.start(Motion::untilFrame());
}

void DemoReplay::hideEvent(QHideEvent*) {
    m_frames.stop();
    m_result = QImage();
}

void DemoReplay::resizeEvent(QResizeEvent*) {
    // The tallest bar is 20 points; a point around for the smoothed edges.
    const QPointF origin = barsOrigin(rect());
    m_bars->setGeometry(
        QRect(QPoint(int(std::floor(origin.x())) - 1, int(std::floor(origin.y() - 10)) - 1),
              QPoint(int(std::ceil(origin.x() + barsWidth)) + 1, int(std::ceil(origin.y() + 10)) + 1)));
}

void DemoReplay::paintEvent(QPaintEvent* event) {
    const Frame f = current();
    m_shown = f;
    // The card comes from a layer drawn once per size: repainting the words then redraws no
    // large soft shapes.
    QPainter p(this);
    paintGround(HomeKit::deviceRatio(p));
    HomeKit::drawImageIn(p, m_ground, event->region());
    p.setRenderHint(QPainter::Antialiasing);

    const QRect below = belowPill(f.status);
    if (event->rect().intersects(pillRect(f.status).toAlignedRect())) paintPill(p, f);
    if (!event->rect().intersects(below)) return; // only the pill changed
    paintBelowPill(p, f, event->region());
}

void DemoReplay::paintPill(QPainter& p, const Frame& f) const {
    const QColor mint = Brand::mint();
    const QFont statusFont = pillFont();
    const qreal width = statusWidth(f.status);
    const QRectF pill = pillRect(f.status).adjusted(1, 1, -1, -5);
    QPainterPath capsule;
    capsule.addRoundedRect(pill, 18, 18);
    p.fillPath(capsule.translated(0, 4), QColor::fromRgbF(0, 0, 0, 0.2f));
    p.fillPath(capsule, pillFill());
    qreal x = pill.left() + 14;
    const qreal mid = pill.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(OnboardingKit::alpha(mint, 0.35));
    p.drawEllipse(QPointF(x + 3.5, mid), 6, 6);
    p.setBrush(mint);
    p.drawEllipse(QPointF(x + 3.5, mid), 3.5, 3.5);
    x += 7 + 10 + barsWidth + 10; // the bars are a view of their own
    p.setFont(statusFont);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
    p.drawText(QRectF(x, pill.top(), width + 2, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, f.status);
}

void DemoReplay::paintBelowPill(QPainter& p, const Frame& f, const QRegion& asked) const {
    const QColor mint = Brand::mint();
    const QRectF card = cardRect(rect());
    const QRectF pill = pillRect(f.status).adjusted(1, 1, -1, -5);

    // The heard words.
    const QFont wordFont = OnboardingKit::font(16, QFont::Normal, false, true);
    p.setFont(wordFont);
    qreal wx = card.left() + 16;
    const QRectF wordsLine(wx, pill.bottom() + 12, card.width() - 32, 22);
    // A frame of the result's slide repaints only its row: the words are not laid out again.
    if (asked.intersects(wordsLine.toAlignedRect())) {
        p.save();
        p.setClipRect(wordsLine);
        for (int i = 0; i < f.shown; ++i) {
            const QString& word = m_script.raw.at(i);
            const bool struck = f.striking && m_script.dropped.contains(i);
            // A struck word is still read: red that reads on the card, not faded red.
            const QColor colour = struck ? Talv::inkOn(Qt::white, QColor::fromRgbF(1, 0.23f, 0.19f))
                                         : OnboardingKit::secondary();
            p.setPen(colour);
            const qreal w = wordWidth(word + QLatin1Char(' '));
            p.drawText(QRectF(wx, wordsLine.top(), w + 2, wordsLine.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, word + QLatin1Char(' '));
            if (struck) {
                p.setPen(QPen(QColor::fromRgbF(1, 0.23f, 0.19f), 1.2));
                const qreal y = wordsLine.center().y() + 1;
                p.drawLine(QPointF(wx, y), QPointF(wx + wordWidth(word), y));
            }
            wx += w;
        }
        p.restore();
    }

    // The result, fading in while sliding up once done, and out while sliding down after: the
    // row is drawn once and moved and faded as a picture.
    if (f.result > 0) {
        const QRectF result(card.left() + 16, wordsLine.bottom() + 12, card.width() - 32, 28);
        // The drawing starts on whole points; the row keeps its place within the first.
        const QPointF corner(std::floor(result.left()), std::floor(result.top()));
        const QRectF local(result.topLeft() - corner, result.size());
        const qreal ratio = HomeKit::deviceRatio(p);
        const QSize pixels = (QSizeF(std::ceil(local.right()), std::ceil(local.bottom())) * ratio).toSize();
        if (m_result.size() != pixels || m_result.devicePixelRatio() != ratio) {
            m_result = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_result.setDevicePixelRatio(ratio);
            m_result.fill(Qt::transparent);
            QPainter row(&m_result);
            row.setRenderHint(QPainter::Antialiasing);
            OnboardingKit::paintSymbol(row, QRectF(local.left(), local.center().y() - 8, 16, 16),
                                       QStringLiteral("arrow.turn.down.right"), mint);
            row.setFont(OnboardingKit::font(20, QFont::Normal, true));
            row.setPen(OnboardingKit::primary());
            row.drawText(local.adjusted(16 + 10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_script.clean);
        }
        p.setOpacity(std::clamp(f.result, 0.0, 1.0));
        p.drawImage(corner + QPointF(0, std::round(6 * (1 - f.result) * ratio) / ratio), m_result);
    }
}

qreal DemoReplay::wordWidth(const QString& word) const {
    const auto known = m_wordWidths.constFind(word);
    if (known != m_wordWidths.cend()) return *known;
    return *m_wordWidths.insert(
        word, QFontMetricsF(OnboardingKit::font(16, QFont::Normal, false, true)).horizontalAdvance(word));
}

} // namespace talvoren
