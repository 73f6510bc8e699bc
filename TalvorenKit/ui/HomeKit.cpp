#include "ui/HomeKit.h"

#include "ui/FramePresenter.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCache>
#include <QEnterEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace talvoren {

namespace HomeKit {

namespace {
QSvgRenderer* bundled(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    if (const auto it = cache.constFind(name); it != cache.cend()) return it->get();
    std::shared_ptr<QSvgRenderer> renderer;
    const QString path = QStringLiteral(":/home/icons/%1.svg").arg(name);
    if (QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid()) renderer.reset();
    }
    cache.insert(name, renderer);
    return renderer.get();
}
} // namespace

namespace {
// Each pixel keeps as much cover as it is dark: black stays, white goes, grey edges between them
// fade. In premultiplied pixels the grey level is already scaled by the cover.
void punchWhite(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]) - qGray(line[x]);
            line[x] = qRgba(0, 0, 0, std::max(alpha, 0));
        }
    }
}
} // namespace

void paintIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    QSvgRenderer* renderer = bundled(name);
    if (!renderer) {
        Symbols::paint(painter, rect, name, color);
        return;
    }
    // Rendered black, then tinted through the alpha, so one file serves every colour; the white
    // parts of a file (the cross of a filled disc, the gap round a badge) become holes first, as
    // they would be lost in the tint. Kept, as views repaint their icons far more often than
    // names, sizes or colours change.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (rect.size() * ratio).toSize();
    const QString key = QStringLiteral("%1/%2x%3@%4/%5")
                            .arg(name)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(ratio)
                            .arg(color.rgba(), 8, 16);
    static QCache<QString, QImage> tinted(4 * 1024 * 1024);
    QImage* image = tinted.object(key);
    if (!image) {
        image = new QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(ratio);
        image->fill(Qt::transparent);
        {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer->render(&p, QRectF(QPointF(0, 0), rect.size()));
            p.end();
            punchWhite(*image);
            p.begin(image);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(QPointF(0, 0), rect.size()), color);
        }
        if (image->sizeInBytes() > tinted.maxCost()) { // larger than the whole cache
            painter.drawImage(rect.topLeft(), *image);
            delete image;
            return;
        }
        tinted.insert(key, image, int(image->sizeInBytes()));
    }
    painter.drawImage(rect.topLeft(), *image);
}

namespace {
// Qt hands a fill of more than about a hundred lines to worker threads: rectangles are cut into
// strips below that.
constexpr int stripLines = 64;

template <typename Paint> void inStrips(const QRegion& region, Paint paint, int lines = stripLines) {
    for (const QRect& r : region)
        for (int top = r.top(); top <= r.bottom(); top += lines)
            paint(QRect(r.left(), top, r.width(), std::min(lines, r.bottom() + 1 - top)));
}
} // namespace

void drawImageIn(QPainter& painter, const QImage& image, const QRegion& region) {
    const qreal ratio = image.devicePixelRatio();
    inStrips(region, [&](const QRect& r) {
        painter.drawImage(QRectF(r), image, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
    });
}

qreal deviceRatio(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

void fillIn(QPainter& painter, const QRegion& region, const QColor& color) {
    inStrips(region, [&](const QRect& r) { painter.fillRect(r, color); });
}

void paintInStrips(QPainter& painter, const QRect& area, const std::function<void()>& paint) {
    // The strips' lines are the device's: twice as many points to a pixel, half the points.
    const int lines = std::max(1, int(stripLines / deviceRatio(painter)));
    if (area.height() <= lines) {
        paint();
        return;
    }
    inStrips(
        QRegion(area),
        [&](const QRect& r) {
            painter.save();
            painter.setClipRect(r, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            paint();
            painter.restore();
        },
        lines);
}

void paintStripImages(QPainter& painter, const QRect& area, const std::function<void(QPainter&)>& paint) {
    const qreal ratio = deviceRatio(painter);
    const int lines = std::max(1, int(stripLines / ratio));
    if (area.height() <= lines) {
        paint(painter);
        return;
    }
    QImage strip((QSizeF(area.width(), lines) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(ratio);
    for (int top = area.top(); top <= area.bottom(); top += lines) {
        strip.fill(Qt::transparent);
        {
            QPainter on(&strip);
            on.translate(-area.left(), -top);
            paint(on);
        }
        painter.drawImage(QPoint(area.left(), top), strip,
                          QRectF(0, 0, strip.width(), std::min(lines, area.bottom() + 1 - top) * ratio));
    }
}

bool KeptLabelText::suits(const QLabel& label) {
    return label.textFormat() == Qt::PlainText && label.frameWidth() == 0 && label.indent() < 0 &&
           label.pixmap().isNull() && !label.text().contains(QLatin1Char('&')) &&
           label.styleSheet().isEmpty() &&
           !(label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

void KeptLabelText::paint(QLabel& label, QPaintEvent* event) {
    const QString text = label.text();
    const int flags = int(QStyle::visualAlignment(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                                  label.alignment())) |
                      (label.wordWrap() ? int(Qt::TextWordWrap) : 0);
    QStyleOption option;
    option.initFrom(&label);
    const QColor colour = option.palette.color(label.foregroundRole());
    const int m = label.margin();
    const QRect textRect = label.contentsRect().adjusted(m, m, -m, -m);
    QPainter p(&label);
    const qreal ratio = deviceRatio(p);
    const QSize pixels = (QSizeF(label.size()) * ratio).toSize();
    if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != ratio || m_text != text ||
        m_colour != colour || m_font != label.font() || m_flags != flags || m_rect != textRect) {
        m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        QPainter layer(&m_drawn);
        layer.setFont(label.font());
        layer.setPen(colour);
        layer.drawText(textRect, flags, text);
        m_text = text;
        m_colour = colour;
        m_font = label.font();
        m_flags = flags;
        m_rect = textRect;
    }
    drawImageIn(p, m_drawn, event->region());
}

QColor blend(const QColor& from, const QColor& to, qreal amount) {
    const qreal a = std::clamp(amount, 0.0, 1.0);
    auto mix = [a](float x, float y) { return x + (y - x) * float(a); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

void paintGlow(QPainter& painter, const QRectF& frame, const QColor& color) {
    QRadialGradient gradient(frame.center(), 260);
    QColor inner = color;
    inner.setAlphaF(float(color.alphaF() * 0.28));
    QColor outer = color;
    outer.setAlphaF(0);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    painter.fillRect(frame, gradient);
}

const std::array<Wave, 3>& waves() {
    static const std::array<Wave, 3> table{Wave{0.70, 26, 0.0021, 0.22}, Wave{0.76, 34, 0.0016, -0.15},
                                           Wave{0.84, 20, 0.0028, 0.31}};
    return table;
}

QList<qreal> waveXs(qreal width) {
    QList<qreal> xs;
    xs.reserve(qsizetype(std::max<qreal>(0, width + 12) / 12) + 1);
    for (int i = 0; 12.0 * i <= width + 12; ++i)
        xs << 12.0 * i;
    return xs;
}

QList<qreal> waveHeights(const Wave& wave, const QSizeF& size, double t) {
    const qreal h = size.height();
    // The phases taken to one turn first: t counts from 2001, and the sine of an angle of
    // hundreds of millions of radians takes a slow path every call.
    constexpr double turn = 2 * std::numbers::pi;
    const double phase = std::fmod(wave.speed * t, turn);
    const double ripple = std::fmod(0.7 * wave.speed * t, turn);
    const QList<qreal> xs = waveXs(size.width());
    QList<qreal> ys;
    ys.reserve(xs.size());
    for (const qreal x : xs)
        ys << wave.baseline * h + wave.amplitude * std::sin(phase + wave.frequency * x) +
                  0.35 * wave.amplitude * std::sin(2.3 * wave.frequency * x - ripple);
    return ys;
}

QPainterPath wavePath(const Wave& wave, const QSizeF& size, double t) {
    const qreal w = size.width(), h = size.height();
    const QList<qreal> xs = waveXs(w);
    const QList<qreal> ys = waveHeights(wave, size, t);
    QPainterPath path(QPointF(0, h));
    for (qsizetype i = 0; i < xs.size(); ++i)
        path.lineTo(xs[i], ys[i]);
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}

} // namespace HomeKit

HomeIcon::HomeIcon(const QString& name, int size, TalvColor color, QWidget* parent)
    : QWidget(parent), m_name(name), m_color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeIcon::setName(const QString& name) {
    m_name = name;
    update();
}

void HomeIcon::setColor(TalvColor color) {
    m_color = color;
    m_fixed = QColor();
    update();
}

void HomeIcon::setColor(QColor color) {
    m_fixed = color;
    update();
}

void HomeIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    HomeKit::paintIcon(p, rect(), m_name, m_fixed.isValid() ? m_fixed : m_color.on(this));
}

namespace {
// Bumped whenever a card appears, goes, moves or changes size: the waves work out where cards lie
// again only then.
quint64 cardsGeneration = 0;

// The views that paint cards of their own, with where they paint them.
struct CardPainter {
    QPointer<QWidget> view;
    std::function<QList<QRect>()> cards;
};
QList<CardPainter>& cardPainters() {
    static QList<CardPainter> all;
    return all;
}

// The resting images of all cards together stay within this many bytes; the least recently
// drawn go first.
constexpr qsizetype restingBudget = 6 * 1024 * 1024;
QList<TalvCard*>& restingCards() {
    static QList<TalvCard*> cards;
    return cards;
}
} // namespace

void HomeKit::paintsCards(QWidget* view, std::function<QList<QRect>()> cards) {
    cardPainters().append({view, std::move(cards)});
    ++cardsGeneration;
    QObject::connect(view, &QObject::destroyed, [view] {
        cardPainters().removeIf([view](const CardPainter& p) { return !p.view || p.view == view; });
        ++cardsGeneration;
    });
}

void HomeKit::paintedCardsChanged() {
    ++cardsGeneration;
}

TalvCard::TalvCard(int padding, bool hover, QWidget* parent)
    : QWidget(parent), m_padding(padding), m_hover(hover), m_body(new QVBoxLayout(this)) {
    ++cardsGeneration;
    // Room for the shadow below and the 2-point lift above.
    m_body->setContentsMargins(padding, padding, padding, padding);
    m_body->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    connect(&m_lift, &Transition::changed, this, [this] {
        const int up = qRound(2 * m_lift.value());
        m_body->setContentsMargins(m_padding, m_padding - up, m_padding, m_padding + up);
        update();
    });
}

TalvCard::~TalvCard() {
    ++cardsGeneration;
    restingCards().removeOne(this);
}

void TalvCard::dropResting() {
    m_resting = QImage();
    restingCards().removeOne(this);
}

bool TalvCard::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        ++cardsGeneration;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TalvCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    dropResting();
}

void TalvCard::setOutlined(bool outlined) {
    if (outlined == m_outlined) return;
    m_outlined = outlined;
    dropResting();
    update();
    if (m_choice) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void TalvCard::setOver(bool over) {
    if (!m_hover || over == m_over) return;
    m_over = over;
    m_lift.animate(over ? 1 : 0, mayAnimate(this));
}

void TalvCard::enterEvent(QEnterEvent*) {
    setOver(true);
}

void TalvCard::leaveEvent(QEvent*) {
    setOver(false);
}

void TalvCard::mousePressEvent(QMouseEvent* event) {
    if (m_clickable && event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

namespace {

// A clickable card is a button to assistive technologies, or a radio button when it is a choice.
class CardAccessible final : public QAccessibleWidget {
public:
    explicit CardAccessible(TalvCard* card)
        : QAccessibleWidget(card, card->isChoice() ? QAccessible::RadioButton : QAccessible::Button) {}
    TalvCard* card() const { return static_cast<TalvCard*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (card()->isChoice()) {
            s.checkable = true;
            s.checked = card()->isOutlined();
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) Q_EMIT card()->clicked();
    }
};

QAccessibleInterface* cardAccessible(const QString&, QObject* object) {
    auto* card = qobject_cast<TalvCard*>(object);
    return card && card->focusPolicy() != Qt::NoFocus ? new CardAccessible(card) : nullptr;
}

} // namespace

void TalvCard::setClickable(bool clickable) {
    static const bool registered = [] {
        QAccessible::installFactory(cardAccessible);
        return true;
    }();
    Q_UNUSED(registered);
    m_clickable = clickable;
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
}

void TalvCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (m_clickable && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TalvCard::mouseReleaseEvent(QMouseEvent* event) {
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    else
        QWidget::mouseReleaseEvent(event);
}

void TalvCard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal lift = m_lift.value();
    // At rest and repainted in part (the waves cross its corners), the card comes from its
    // image; a whole repaint draws it afresh and lets the image go.
    if (lift != 0 || m_lift.isRunning() || event->region() == QRegion(rect())) {
        dropResting();
        if (lift == 0 && !m_lift.isRunning() && paintFromPatch(p)) return;
        paintCard(p, lift, size());
        return;
    }
    const std::array<QColor, 3> colours{Talv::surface.on(this, 0.92), Talv::line.on(this),
                                        Talv::talv.on(this)};
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_resting.size() != pixels || m_resting.devicePixelRatio() != ratio || m_restingColours != colours) {
        m_resting = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_resting.setDevicePixelRatio(ratio);
        m_resting.fill(Qt::transparent);
        QPainter layer(&m_resting);
        if (!paintFromPatch(layer)) paintCard(layer, 0, size());
        m_restingColours = colours;
    }
    QList<TalvCard*>& cards = restingCards();
    cards.removeOne(this);
    cards.append(this);
    qsizetype total = 0;
    for (const TalvCard* card : std::as_const(cards))
        total += card->m_resting.sizeInBytes();
    while (total > restingBudget && cards.size() > 1) {
        TalvCard* oldest = cards.takeFirst();
        total -= oldest->m_resting.sizeInBytes();
        oldest->m_resting = QImage();
    }
    HomeKit::drawImageIn(p, m_resting, event->region());
}

namespace {
// How far from each side a resting card's rounded corners and shadow reach; between them, each
// side is the same all along.
constexpr int patchCorner = 24;
} // namespace

bool TalvCard::paintFromPatch(QPainter& p) const {
    return HomeKit::paintRestingCard(p, rect(), m_outlined, this);
}

void TalvCard::paintCard(QPainter& p, qreal lift, QSize size) const {
    HomeKit::paintCard(p, QRect(QPoint(0, 0), size), lift, m_outlined, this);
}

bool HomeKit::paintRestingCard(QPainter& p, const QRect& rect, bool outlined, const QWidget* view) {
    const qreal ratio = view->devicePixelRatioF();
    const int c = patchCorner;
    if (ratio != std::floor(ratio) || rect.width() < 2 * c + 1 || rect.height() < 2 * c + 1) return false;
    // A card at rest differs from another of its look only in the length of its straight sides:
    // drawn once for each look at the smallest size, its middle row and column stretched.
    struct Patch {
        std::array<QColor, 3> colours;
        bool outlined;
        qreal ratio;
        QImage image;
    };
    static QList<Patch> patches;
    const std::array<QColor, 3> colours{Talv::surface.on(view, 0.92), Talv::line.on(view),
                                        Talv::talv.on(view)};
    const QImage* patch = nullptr;
    for (const Patch& known : std::as_const(patches))
        if (known.colours == colours && known.outlined == outlined && known.ratio == ratio)
            patch = &known.image;
    if (!patch) {
        const QSize side(2 * c + 1, 2 * c + 1);
        QImage image(side * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter layer(&image);
        paintCard(layer, QRect(QPoint(0, 0), side), 0, outlined, view);
        layer.end();
        if (patches.size() >= 8) patches.removeFirst();
        patches.append({colours, outlined, ratio, image});
        patch = &patches.last().image;
    }
    const int r = int(ratio);
    const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Columns and rows of the target (points) and of the patch (pixels): corner, middle, corner.
    const int tx[4] = {x, x + c, x + w - c, x + w}, ty[4] = {y, y + c, y + h - c, y + h};
    const int sx[4] = {0, c * r, (c + 1) * r, (2 * c + 1) * r},
              sy[4] = {0, c * r, (c + 1) * r, (2 * c + 1) * r};
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The stretched sides are a few pixels wide and the card's height.
    paintInStrips(p, rect, [&] {
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawImage(QRectF(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]), *patch,
                            QRectF(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]));
    });
    return true;
}

void HomeKit::paintCard(QPainter& p, const QRect& rect, qreal lift, bool outlined, const QWidget* view) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF card = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    card.translate(0, -2 * lift);
    // A soft shadow in a few widening, fainter rings: 5 % at rest, 10 % and deeper while lifted.
    const qreal opacity = 0.05 + 0.05 * lift;
    const qreal drop = 3 + 4 * lift;
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * opacity / i)));
        p.drawRoundedRect(card.translated(0, drop * i / 3.0).adjusted(-i, -i + 1, i, i), 18 + i, 18 + i);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Talv::surface.on(view, 0.92));
    p.drawRoundedRect(card, 18, 18);
    // The outlines have a few pixels on each line: drawn whole, their hand-off to Qt's worker
    // threads would cost more than the card's fill.
    p.setBrush(Qt::NoBrush);
    paintInStrips(p, card.toAlignedRect().adjusted(-1, -1, 1, 1), [&] {
        p.setPen(QPen(blend(Talv::line.on(view), Talv::talv.on(view, 0.5), lift), 1));
        p.drawRoundedRect(card, 18, 18);
        if (outlined) {
            p.setPen(QPen(Talv::talv.on(view), 2));
            p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 17, 17);
        }
    });
    p.restore();
}

TalvButton::TalvButton(const QString& text, bool danger, QWidget* parent)
    : QPushButton(text, parent), m_danger(danger) {
    QFont f = ViewStyle::body();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    m_frames.setInterval(1000 / 30);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
}

void TalvButton::setDanger(bool danger) {
    m_danger = danger;
    update();
}

void TalvButton::setIconName(const QString& name) {
    m_iconName = name;
    updateGeometry();
    update();
}

void TalvButton::setPulsing(bool pulsing) {
    if (pulsing == m_pulsing) return;
    m_pulsing = pulsing;
    if (pulsing) {
        // Each newly shown dot starts its pulse from the beginning.
        m_pulseClock.start();
        if (isVisible()) m_frames.start();
    } else {
        m_frames.stop();
    }
    updateGeometry();
    update();
}

void TalvButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    if (m_pulsing) m_frames.start();
}

void TalvButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    m_frames.stop();
}

QSize TalvButton::sizeHint() const {
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text()) + 32;
    if (!m_iconName.isEmpty() || m_pulsing) w += 16 + 8;
    return {w, fm.height() + 18};
}

void TalvButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown()) {
        const QPointF c = r.center();
        p.translate(c);
        p.scale(0.97, 0.97);
        p.translate(-c);
    }
    // A disabled button fades whole, label and symbol with the capsule, so it cannot pass for
    // one that works.
    if (!isEnabled()) p.setOpacity(0.3);
    const QColor fill = m_danger ? Talv::underWhite(Talv::systemRed()) : Talv::cta.on(this);
    p.setBrush(fill);
    p.setPen(QPen(QColor(0, 0, 0, 20), 1));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const QColor ink = m_danger ? QColor(Qt::white) : Talv::ctaInk.on(this);
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    const bool lead = !m_iconName.isEmpty() || m_pulsing;
    const qreal total = textWidth + (lead ? 24 : 0);
    qreal x = r.center().x() - total / 2;
    if (m_pulsing) {
        const qreal phase = std::fmod(m_pulseClock.elapsed() / 1200.0, 1.0);
        PulsingDot::paint(p, QPointF(x + 8, r.center().y()), phase);
        x += 24;
    } else if (lead) {
        HomeKit::paintIcon(p, QRectF(x, r.center().y() - 8, 16, 16), m_iconName, ink);
        x += 24;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 4, fm.height() + 4};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Talv::talvInk.on(this, isDown() ? 0.6 : 1.0));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

WaveBackdrop::WaveBackdrop(qreal intensity, QWidget* parent, Clock now)
    : QWidget(parent), m_intensity(intensity), m_now(std::move(now)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!m_now) m_now = [] { return QDateTime::currentDateTimeUtc(); };
    // A frame when the fastest point of an edge can have moved half a point: the motion looks
    // the same as at the full 30 frames a second, which would mostly redraw nothing. Frames
    // fall on the process's shared animation ticks, so another animation on screen (the
    // welcome demo) paints in the same pass.
    qreal fastest = 0;
    for (const HomeKit::Wave& wave : HomeKit::waves())
        fastest = std::max(fastest, wave.amplitude * std::abs(wave.speed) * (1 + 0.35 * 0.7));
    m_ticksPerFrame = std::max(1, int(std::lround(500 / fastest * 30 / 1000)));
    m_frames.setSingleShot(true);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &WaveBackdrop::advance);
}

double WaveBackdrop::seconds() const {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference.msecsTo(m_now()) / 1000.0;
}

std::array<QColor, 3> WaveBackdrop::colours() const {
    QColor blue = Talv::systemBlue();
    blue.setAlphaF(float(std::clamp<qreal>(0.06 * m_intensity, 0, 1)));
    return {Talv::talv.on(this, 0.10 * m_intensity), blue, Talv::talv.on(this, 0.14 * m_intensity)};
}

void WaveBackdrop::setGround(Ground paint) {
    m_groundPaint = std::move(paint);
    setAttribute(Qt::WA_OpaquePaintEvent, bool(m_groundPaint));
    m_ground = QImage();
    m_layerCurrent = false;
    update();
}

void WaveBackdrop::showEvent(QShowEvent*) {
    if (mayAnimate(this)) m_frames.start(Motion::untilFrame(m_ticksPerFrame));
}

void WaveBackdrop::hideEvent(QHideEvent*) {
    m_frames.stop();
}

void WaveBackdrop::resizeEvent(QResizeEvent*) {
    m_layerCurrent = false;
}

void WaveBackdrop::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_layerCurrent = false;
        m_ground = QImage();
        update();
    }
}

namespace {

// The union of `boxes` as a region, built in one pass: adding a few dozen boxes to a region one
// by one costs more than drawing the bands they cover.
QRegion unionOf(const std::vector<QRect>& boxes) {
    std::vector<int> edges;
    edges.reserve(boxes.size() * 2);
    for (const QRect& box : boxes) {
        edges.push_back(box.top());
        edges.push_back(box.bottom() + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Bands between successive edges, each with its sorted, merged spans; a band with the same
    // spans as the one just above it extends that one.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> spans, above;
    qsizetype aboveFirst = 0;
    int aboveBottom = INT_MIN;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int top = edges[e], bottom = edges[e + 1];
        spans.clear();
        for (const QRect& box : boxes)
            if (box.top() <= top && box.bottom() + 1 >= bottom)
                spans.emplace_back(box.left(), box.right() + 1);
        if (spans.empty()) continue;
        std::sort(spans.begin(), spans.end());
        std::size_t merged = 0;
        for (std::size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].first <= spans[merged].second)
                spans[merged].second = std::max(spans[merged].second, spans[i].second);
            else
                spans[++merged] = spans[i];
        }
        spans.resize(merged + 1);
        if (aboveBottom == top && spans == above) {
            for (auto r = rects.begin() + aboveFirst; r != rects.end(); ++r)
                r->setBottom(bottom - 1);
        } else {
            aboveFirst = qsizetype(rects.size());
            for (const auto& [left, right] : spans)
                rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
            above = spans;
        }
        aboveBottom = bottom;
    }
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

} // namespace

void WaveBackdrop::advance() {
    if (!mayAnimate(this)) {
        m_frames.stop(); // reduce motion holds the waves where they are
        return;
    }
    if (isVisible()) m_frames.start(Motion::untilFrame(m_ticksPerFrame));
    if (!m_layerCurrent || colours() != m_layerColours) {
        m_lastRegion = rect();
        m_layerCurrent = false;
        FramePresenter::update(this);
        return;
    }
    const QRegion cards = underCards();
    if (const QRegion uncovered = uncover(cards); !uncovered.isEmpty())
        FramePresenter::update(this, uncovered);
    const double t = seconds();
    const QList<qreal> xs = HomeKit::waveXs(width());
    std::array<QList<qreal>, 3> heights;
    qreal moved = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        heights[i] = HomeKit::waveHeights(HomeKit::waves()[i], size(), t);
        for (qsizetype j = 0; j < heights[i].size() && j < m_heights[i].size(); ++j)
            moved = std::max(moved, std::abs(heights[i][j] - m_heights[i][j]));
    }
    // The edges drift a few points a second, slower at times: a frame waits until one has
    // moved half a point, the step the frame rate is worked out for: the anti-aliased edges
    // glide as smoothly, with fewer frames than quarter-point steps take.
    if (moved < 0.5) return;
    // The band each wave edge swept since the drawn frame, one box per 96-point stretch,
    // widened by a point for the anti-aliased edge.
    constexpr qsizetype stretch = 8;
    std::vector<QRect> boxes;
    for (std::size_t i = 0; i < 3; ++i) {
        const QList<qreal>& ys = heights[i];
        const QList<qreal>& was = m_heights[i];
        const qsizetype points = std::min(xs.size(), was.size());
        for (qsizetype j = 0; j + 1 < points; j += stretch) {
            const qsizetype end = std::min(points - 1, j + stretch);
            qreal low = ys[j], high = ys[j], change = 0;
            for (qsizetype k = j; k <= end; ++k) {
                low = std::min({low, ys[k], was[k]});
                high = std::max({high, ys[k], was[k]});
                change = std::max(change, std::abs(ys[k] - was[k]));
            }
            // Even a stretch that barely moved is drawn: a frame draws only the rows an edge moved
            // across, and a pixel left with older edges would stay so.
            if (change == 0) continue;
            const QRect box = QRect(QPoint(int(std::floor(xs[j])) - 1, int(std::floor(low)) - 1),
                                    QPoint(int(std::ceil(xs[end])) + 1, int(std::ceil(high)) + 1)) &
                              rect();
            if (!box.isEmpty()) boxes.push_back(box);
        }
    }
    QRegion swept = unionOf(boxes);
    if (!cards.isEmpty()) swept -= cards;
    if (swept.isEmpty()) return; // nothing moved a visible amount
    drawLayer(t, swept, &heights);
    m_lastRegion = swept;
    FramePresenter::update(this, swept);
}

QRegion WaveBackdrop::underCards() const {
    // A card is 92 % opaque: the waves behind it would change its colour by under one level in
    // a hundred, so a frame leaves the cards alone and they show the waves as of their own
    // last repaint. Their rounded corners stay out of it.
    // Worked out again only when a card came, went, moved or resized, or the cards moved with a
    // scrolling parent or the window changed size.
    const QWidget* top = window();
    if (m_cardsGeneration != cardsGeneration || m_cardsWindowSize != top->size()) {
        m_cards.clear();
        for (TalvCard* card : top->findChildren<TalvCard*>())
            m_cards << card;
        m_cardPainters.clear();
        for (const CardPainter& painter : std::as_const(cardPainters()))
            if (painter.view && painter.view->window() == top) m_cardPainters << painter.view;
        m_cardPlaces.clear();
    }
    QList<QPoint> places{mapTo(top, QPoint())};
    places.reserve(m_cards.size() + m_cardPainters.size() + 1);
    const auto place = [top](const QWidget* view) {
        return view && view->isVisible() ? view->mapTo(top, QPoint()) : QPoint(INT_MIN, INT_MIN);
    };
    for (const QPointer<TalvCard>& card : std::as_const(m_cards))
        places << place(card);
    for (const QPointer<QWidget>& view : std::as_const(m_cardPainters))
        places << place(view);
    if (m_cardsGeneration == cardsGeneration && m_cardsWindowSize == top->size() && places == m_cardPlaces)
        return m_underCards;
    QRegion covered;
    const QPoint origin = places.first();
    // A card's body without its corners, as far as its scrolling parents let it show.
    const auto body = [](const QRect& r, const QRegion& shown) {
        return (QRegion(r.adjusted(18, 1, -18, -1)) + QRegion(r.adjusted(1, 18, -1, -18))) & shown;
    };
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const TalvCard* card = m_cards.at(i);
        if (!card || !card->isVisible()) continue;
        const QRect r(places.at(i + 1) - origin, card->size());
        covered += body(r, card->visibleRegion().translated(r.topLeft()));
    }
    for (qsizetype i = 0; i < m_cardPainters.size(); ++i) {
        const QWidget* view = m_cardPainters.at(i);
        if (!view || !view->isVisible()) continue;
        const QPoint at = places.at(m_cards.size() + 1 + i) - origin;
        const QRegion shown = view->visibleRegion();
        for (const CardPainter& painter : std::as_const(cardPainters()))
            if (painter.view == view)
                for (const QRect& r : painter.cards())
                    covered += body(r, shown).translated(at);
    }
    m_underCards = covered;
    m_cardPlaces = places;
    m_cardsWindowSize = top->size();
    m_cardsGeneration = cardsGeneration;
    return covered;
}

namespace {

// `pixel` (premultiplied) times `alpha` / 255, each channel rounded.
inline QRgb byteMul(QRgb pixel, unsigned alpha) {
    unsigned redBlue = (pixel & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    unsigned alphaGreen = ((pixel >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

// The three wave edges over a run of the layer's pixel columns, and the colours to fill with,
// worked out once per frame: a frame redraws many short bands, and working the columns out per
// band cost more than filling them.
struct WaveColumns {
    int first = 0; // the layer column of the first entry
    // Each column's edge heights, in pixels (column × 3 + wave).
    std::vector<float> edges;
    // In whole rows: each edge's first row wholly below it and the row it crosses (none when it
    // runs along a row's top), and the first row touched by any edge and the first below all.
    std::vector<int> inside, crossing, lowest, highest;
    std::array<std::array<float, 4>, 3> colour; // red, green, blue, alpha
    // Each set of waves whose edges lie wholly above a pixel (bit i for wave i): their colours
    // over each other. Most pixels of a band lie so, between the edges rather than on one.
    std::array<QRgb, 8> full;
    // With the edges the layer was drawn with: the rows each edge moved across (from, to), the
    // only ones whose pixels can differ.
    std::vector<int> movedFrom, movedTo;

    WaveColumns(int from, int to, qreal ratio, const QList<qreal>& xs, const std::array<QList<qreal>, 3>& ys,
                const std::array<QColor, 3>& fills, const std::array<QList<qreal>, 3>* was = nullptr)
        : first(from) {
        const auto columns = std::size_t(std::max(0, to - from + 1));
        edges.resize(columns * 3);
        inside.resize(columns * 3);
        crossing.resize(columns * 3);
        lowest.resize(columns);
        highest.resize(columns);
        if (was) {
            movedFrom.resize(columns * 3);
            movedTo.resize(columns * 3);
        }
        for (std::size_t c = 0; c < columns; ++c) {
            const qreal x = (from + qreal(c) + 0.5) / ratio;
            const qsizetype j = std::clamp<qsizetype>(qsizetype(x / 12), 0, xs.size() - 2);
            const qreal along = (x - xs[j]) / (xs[j + 1] - xs[j]);
            float low = 1e9f, high = -1e9f;
            for (std::size_t i = 0; i < 3; ++i) {
                const float y = float((ys[i][j] + (ys[i][j + 1] - ys[i][j]) * along) * ratio);
                const std::size_t at = c * 3 + i;
                if (was) {
                    const QList<qreal>& old = (*was)[i];
                    const float y0 = float((old[j] + (old[j + 1] - old[j]) * along) * ratio);
                    // A pixel's share below the edge changes only where the edge passed.
                    movedFrom[at] = int(std::floor(std::min(y, y0)));
                    movedTo[at] = int(std::ceil(std::max(y, y0)));
                }
                edges[at] = y;
                inside[at] = int(std::ceil(y));
                crossing[at] = float(inside[at]) == y ? INT_MIN : inside[at] - 1;
                low = std::min(low, y);
                high = std::max(high, y);
            }
            lowest[c] = int(std::floor(low));
            highest[c] = int(std::ceil(high));
        }
        for (std::size_t i = 0; i < 3; ++i)
            colour[i] = {fills[i].redF(), fills[i].greenF(), fills[i].blueF(), fills[i].alphaF()};
        for (unsigned set = 0; set < full.size(); ++set) {
            float r = 0, g = 0, b = 0, a = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                const float alpha = (set >> i) & 1 ? colour[i][3] : 0.0f;
                r = colour[i][0] * alpha + r * (1 - alpha);
                g = colour[i][1] * alpha + g * (1 - alpha);
                b = colour[i][2] * alpha + b * (1 - alpha);
                a = alpha + a * (1 - alpha);
            }
            full[set] = pack(r, g, b, a);
        }
    }

    static QRgb pack(float r, float g, float b, float a) {
        return qRgba(int(r * 255 + 0.5f), int(g * 255 + 0.5f), int(b * 255 + 0.5f), int(a * 255 + 0.5f));
    }
};

// Fills `part` (in the layer's pixels, within the columns worked out) with the three waves over
// clear, or over `ground` when given, each the area below its edge: the straight lines between
// the edge's points, anti-aliased by the share of each pixel below the edge, composited in
// order. Done by hand rather than as painter paths: a path is rasterized whole however small
// the clip, and a frame redraws only thin bands. With `onlyMoved`, the part holds the waves as
// last drawn, and only the rows an edge moved across are filled.
void rasterWaves(QImage& layer, const WaveColumns& waves, const QRect& part, const QImage* ground,
                 bool onlyMoved = false) {
    const auto& colour = waves.colour;
    const auto* under = ground ? reinterpret_cast<const QRgb*>(ground->constBits()) : nullptr;
    const std::size_t underStride = ground ? std::size_t(ground->bytesPerLine()) / sizeof(QRgb) : 0;
    // The pixel at layer column `x` (entry `c` of the columns) and row `y`.
    const auto pixel = [&](std::size_t c, int x, int y) {
        const QRgb below = under ? under[std::size_t(y) * underStride + std::size_t(x)] : 0;
        // The waves' colour over the ground there, when there is one.
        const auto over = [&](QRgb colours) {
            return under ? colours + byteMul(below, 255 - qAlpha(colours)) : colours;
        };
        if (y < waves.lowest[c]) return below;
        if (y >= waves.highest[c]) return over(waves.full[7]);
        const int* in3 = &waves.inside[c * 3];
        const int* cross3 = &waves.crossing[c * 3];
        const unsigned set = unsigned(y >= in3[0]) | unsigned(y >= in3[1]) << 1 | unsigned(y >= in3[2]) << 2;
        if (y != cross3[0] && y != cross3[1] && y != cross3[2]) return over(waves.full[set]);
        float r = 0, g = 0, b = 0, a = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const float cover = std::clamp(float(y + 1) - waves.edges[c * 3 + i], 0.0f, 1.0f);
            const float alpha = colour[i][3] * cover;
            r = colour[i][0] * alpha + r * (1 - alpha);
            g = colour[i][1] * alpha + g * (1 - alpha);
            b = colour[i][2] * alpha + b * (1 - alpha);
            a = alpha + a * (1 - alpha);
        }
        return over(WaveColumns::pack(r, g, b, a));
    };
    if (onlyMoved) {
        // A column at a time, each edge's few moved rows: most of a band is between the edges.
        const auto stride = std::size_t(layer.bytesPerLine()) / sizeof(QRgb);
        auto* bits = reinterpret_cast<QRgb*>(layer.bits());
        for (int x = part.left(); x <= part.right(); ++x) {
            const auto c = std::size_t(x - waves.first);
            for (std::size_t i = 0; i < 3; ++i) {
                const int from = std::max(part.top(), waves.movedFrom[c * 3 + i]);
                const int to = std::min(part.bottom() + 1, waves.movedTo[c * 3 + i]);
                for (int y = from; y < to; ++y)
                    bits[std::size_t(y) * stride + std::size_t(x)] = pixel(c, x, y);
            }
        }
        return;
    }
    for (int y = part.top(); y <= part.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = part.left(); x <= part.right(); ++x)
            line[x] = pixel(std::size_t(x - waves.first), x, y);
    }
}

} // namespace

void WaveBackdrop::drawLayer(double t, const QRegion& region, std::array<QList<qreal>, 3>* heights) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const bool whole = !m_layerCurrent || m_layer.size() != pixels;
    if (whole) {
        m_layer = QImage(pixels, m_groundPaint ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(ratio);
    }
    if (m_groundPaint && (m_ground.size() != pixels || m_ground.devicePixelRatio() != ratio)) {
        m_ground = QImage(pixels, QImage::Format_RGB32);
        m_ground.setDevicePixelRatio(ratio);
        QPainter painter(&m_ground);
        m_groundPaint(painter, rect());
    }
    const QImage* ground = m_groundPaint ? &m_ground : nullptr;
    const std::array<QColor, 3> fills = colours();
    const std::array<QList<qreal>, 3> was = std::move(m_heights);
    if (heights)
        m_heights = std::move(*heights);
    else
        for (std::size_t i = 0; i < 3; ++i)
            m_heights[i] = HomeKit::waveHeights(HomeKit::waves()[i], size(), t);
    if (whole) {
        const QRect all(QPoint(0, 0), pixels);
        rasterWaves(m_layer, WaveColumns(0, all.right(), ratio, HomeKit::waveXs(width()), m_heights, fills),
                    all, ground);
        m_covered = QRegion();
    } else {
        // Outside what cards cover the layer holds the edges it was last drawn with, and only the
        // rows the edges moved across change. A logical rect's pixels are its own only at a whole
        // ratio; otherwise neighbours share an edge pixel, which is drawn whole.
        const bool sameEdges = was[0].size() == m_heights[0].size() && ratio == std::floor(ratio);
        rasterRegion(region, fills, sameEdges ? &was : nullptr);
    }
    m_layerCurrent = true;
    m_layerColours = fills;
}

void WaveBackdrop::rasterRegion(const QRegion& region, const std::array<QColor, 3>& fills,
                                const std::array<QList<qreal>, 3>* was) {
    const qreal ratio = m_layer.devicePixelRatio();
    const QRect all = m_layer.rect();
    QList<QRect> parts;
    parts.reserve(region.rectCount());
    int left = INT_MAX, right = INT_MIN;
    for (const QRect& r : region) {
        const QRect part = QRect(QPoint(int(std::floor(r.left() * ratio)), int(std::floor(r.top() * ratio))),
                                 QPoint(int(std::ceil((r.right() + 1) * ratio)) - 1,
                                        int(std::ceil((r.bottom() + 1) * ratio)) - 1)) &
                           all;
        if (part.isEmpty()) continue;
        parts << part;
        left = std::min(left, part.left());
        right = std::max(right, part.right());
    }
    if (parts.isEmpty()) return;
    const WaveColumns columns(left, right, ratio, HomeKit::waveXs(width()), m_heights, fills, was);
    const QImage* ground = m_groundPaint ? &m_ground : nullptr;
    for (const QRect& part : std::as_const(parts))
        rasterWaves(m_layer, columns, part, ground, was != nullptr);
}

QRegion WaveBackdrop::uncover(const QRegion& cards) {
    if (cards == m_covered) return {};
    // What a card no longer covers is drawn whole: the layer there holds the edges of when the
    // card came.
    QRegion uncovered = m_covered - cards;
    if (!uncovered.isEmpty() && m_layerCurrent) rasterRegion(uncovered, m_layerColours);
    m_covered = cards;
    return uncovered;
}

void WaveBackdrop::paintEvent(QPaintEvent* event) {
    if (!m_layerCurrent || colours() != m_layerColours) drawLayer(seconds(), rect());
    if (!m_covered.isEmpty()) uncover(underCards());
    QPainter p(this);
    HomeKit::drawImageIn(p, m_layer, event->region());
}

namespace PulsingDot {
void paint(QPainter& painter, const QPointF& centre, qreal phase) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 4, 4);
    // Ease-out growth from the dot to 2.2 times while fading out.
    const qreal eased = 1 - (1 - phase) * (1 - phase);
    const qreal scale = 1 + 1.2 * eased;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.6 * (1 - eased))), 1));
    painter.drawEllipse(centre, 4 * scale, 4 * scale);
    painter.restore();
}
} // namespace PulsingDot

} // namespace talvoren
