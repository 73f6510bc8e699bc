/*
 * Draws the capsule for a dictation phase: dark glass with a soft shadow and a row of items on it,
 * such as a wave, a check or a message. One function turns a phase into items, each a width and a
 * painting closure, and both the size and the picture come from them, so the two agree. Changes of
 * phase or mode must first be followed, which notes start times and starting widths; size, opacity
 * and movement are then worked out from those notes and the time passed in. Asking for the size
 * also records the width from which the next motion starts.
 */
#include "indicator/HaloView.h"

#include "indicator/FrameClock.h"
#include "indicator/IndicatorDrawings.h"
#include "indicator/IndicatorPaint.h"
#include "ui/Motion.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace talvoren {

namespace {

using Kind = PillModel::Phase::Kind;
namespace Paint = IndicatorPaint;

using Item = IndicatorPaint::RowItem;

// The row's texts are measured and drawn with the same font function, so the width set aside for a
// text is the width it takes when painted.
QFont hintFont() {
    return Paint::font(11.5, QFont::Normal);
}
QFont labelFont() {
    return Paint::font(11.5, QFont::Normal);
}
QFont doneFont() {
    return Paint::font(12, QFont::Medium);
}
QFont messageFont() {
    return Paint::font(12, QFont::Normal);
}
QFont trailingFont(QFont::Weight weight) {
    return Paint::font(10.5, weight, true);
}

// In points. Both the measuring and the painting of a message wrap at this width, so they break
// the lines at the same places.
constexpr double messageWidth = 380;

// The message in at most two lines of at most 380 points; returns the lines' width.
double messageLayout(const QString& text, QTextLayout& layout) {
    layout.setText(text);
    layout.setFont(messageFont());
    QTextOption option;
    // A path has no spaces to break at: it breaks anywhere rather than run past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double widest = 0;
    double y = 0;
    // Text beyond the second line is left out of the layout without any mark; messageFits finds
    // out by looking at where the last line ends.
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the height and the natural width are read: until then the
        // line holds no text to measure.
        line.setLineWidth(messageWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up so the item is never narrower than its text: a widest line of 200.3 gives 201.
    return std::ceil(widest);
}

} // namespace

// Lays the text out as it would be painted and checks that the last line reaches the end of it.
// With 90 characters and a second line that starts at 50 and holds 40, 50 + 40 = 90 and it fits;
// with 120 characters the same line stops short and it does not.
bool HaloDrawing::messageFits(const QString& text) {
    QTextLayout layout;
    messageLayout(text, layout);
    if (layout.lineCount() == 0) return text.isEmpty();
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.textStart() + last.textLength() >= text.size();
}

// Splits a message too long for one capsule into pieces to show in turn, filling each with as many
// whole sentences as fit. If A and B fit together but A, B and C do not, the result is "A B" and
// "C". A single sentence that is too long stays one piece and is not cut further, so a piece is
// not certain to fit.
QStringList HaloDrawing::messagePieces(const QString& text) {
    if (messageFits(text)) return {text};
    // Sentences end at a full stop or a colon followed by a space; each keeps its mark.
    static const QRegularExpression end(QStringLiteral("(?<=[.!?:])\\s+"));
    // The split drops the white space between sentences, and joining puts back one plain space, so
    // line breaks or double spaces there are not kept.
    const QStringList sentences = text.split(end, Qt::SkipEmptyParts);
    QStringList pieces;
    for (const QString& sentence : sentences) {
        const QString joined = pieces.isEmpty() ? sentence : pieces.last() + QLatin1Char(' ') + sentence;
        if (!pieces.isEmpty() && messageFits(joined))
            pieces.last() = joined;
        else
            pieces << sentence;
    }
    return pieces;
}

namespace {

// The items at the row's end: the mode's label outside plain dictation, then the elapsed time when
// the take is locked. Plain unlocked dictation gives an empty list, and the caller then adds no
// item at all, which also avoids an empty gap.
std::vector<Item> trailing(const PillModel& model, const QDateTime& now, const QColor& accent) {
    std::vector<Item> items;
    if (model.mode() == DictationMode::dictation && !model.locked()) return items;
    if (model.mode() != DictationMode::dictation) {
        const QString label =
            model.mode() == DictationMode::ask ? QObject::tr("Ask") : QObject::tr("Command");
        const QFont font = trailingFont(QFont::DemiBold);
        // The closures run after this function has returned, so they capture label, font and
        // colour by value.
        items.push_back({Paint::textWidth(font, label), [label, font, accent](QPainter& p, const QRectF& r) {
                             Paint::text(p, r, font, accent, label);
                         }});
    }
    if (model.locked()) {
        const QString time = elapsedText(model.startedAt(), now);
        const QFont font = trailingFont(QFont::Medium);
        // Wide enough for "00:00" so the capsule does not twitch each second.
        const double width =
            std::max(Paint::textWidth(font, time), Paint::textWidth(font, QStringLiteral("0:00")));
        // The item keeps the padded width while the text is drawn into it, so a narrower time does
        // not change the capsule's size.
        items.push_back({width, [time, font](QPainter& p, const QRectF& r) {
                             Paint::text(p, r, font, Paint::white(0.5), time);
                         }});
    }
    return items;
}

// Builds the row for `phase`, which is passed apart from the model because a leaving capsule still
// shows its old phase while the model is already hidden. Widths do not depend on `time` or the
// colours, so a caller that only measures may pass any values for them. A hidden phase gives an
// empty row.
std::vector<Item> content(const PillModel& model, const PillModel::Phase& phase, const QDateTime& now,
                          double time, const QColor& accent, const QColor& errorAccent,
                          const std::optional<QDateTime>& checkStart) {
    std::vector<Item> items;
    switch (phase.kind) {
    case Kind::hidden:
        break;
    case Kind::recording: {
        // A hint takes the place of the wave; the label and time after it stay.
        if (const std::optional<QString> hint = model.hint()) {
            items.push_back({10, [](QPainter& p, const QRectF& r) {
                                 Paint::symbol(p, Paint::Symbol::micSlash, r, Paint::white(0.5), 10);
                             }});
            const QString text = *hint;
            items.push_back({Paint::textWidth(hintFont(), text), [text](QPainter& p, const QRectF& r) {
                                 Paint::text(p, r, hintFont(), Paint::white(0.62), text);
                             }});
        } else {
            // A copy of the meter, so the closure paints the level as it was when the row was
            // built. That is why paint ticks the meter before it asks for the row.
            const AudioMeter meter = model.meter();
            const bool fluid = HaloDrawing::fluidWave(model);
            items.push_back({DotWave::width, [meter, time, accent, fluid](QPainter& p, const QRectF& r) {
                                 // The wave is 16 high and starts 8 above the middle, which
                                 // centres it: in a row centred at 20 it runs from 12 to 28.
                                 DotWave::paint(p, QPointF(r.left(), r.center().y() - 8), 16,
                                                DotWave::Mode::listening, time, meter.level, meter.bands,
                                                accent, fluid);
                             }});
        }
        // The trailing items are packed into one row item with their own gaps of 7, so the row's
        // spacing applies only in front of the group.
        const std::vector<Item> tail = trailing(model, now, accent);
        if (!tail.empty()) {
            double width = 0;
            for (const Item& item : tail)
                width += item.width;
            // One gap fewer than there are items: widths of 24 and 22 give 24 + 22 + 7 = 53. The
            // list is not empty here, so the unsigned size minus one cannot wrap.
            width += 7.0 * static_cast<double>(tail.size() - 1);
            items.push_back({width, [tail](QPainter& p, const QRectF& r) {
                                 double x = r.left();
                                 for (const Item& item : tail) {
                                     item.draw(p, QRectF(x, r.top(), item.width, r.height()));
                                     x += item.width + 7;
                                 }
                             }});
        }
        break;
    }
    case Kind::processing: {
        const bool fluid = model.theme() == IndicatorTheme::fluid && model.mode() == DictationMode::dictation;
        items.push_back({DotWave::width, [time, accent, fluid](QPainter& p, const QRectF& r) {
                             DotWave::paint(p, QPointF(r.left(), r.center().y() - 8), 16,
                                            DotWave::Mode::thinking, time, 0, {}, accent, fluid);
                         }});
        if (const std::optional<QString> label = HaloDrawing::processingLabel(phase.text)) {
            const QString text = *label;
            items.push_back({Paint::textWidth(labelFont(), text), [text](QPainter& p, const QRectF& r) {
                                 Paint::text(p, r, labelFont(), Paint::white(0.6), text);
                             }});
        }
        break;
    }
    case Kind::done: {
        // Without a start time the check is drawn complete. This is the case for a done capsule on
        // its way out, since follow clears the start when the phase turns hidden.
        const double progress = checkStart ? DrawnCheck::progressAt(checkStart->msecsTo(now) / 1000.0) : 1.0;
        items.push_back({DrawnCheck::size, [accent, progress](QPainter& p, const QRectF& r) {
                             DrawnCheck::paint(p, QPointF(r.left(), r.center().y() - 6), accent, progress);
                         }});
        const QString text = phase.text;
        items.push_back({Paint::textWidth(doneFont(), text), [text](QPainter& p, const QRectF& r) {
                             Paint::text(p, r, doneFont(), Paint::white(0.78), text);
                         }});
        break;
    }
    case Kind::message: {
        const QColor colour = phase.isError ? errorAccent : accent;
        const Paint::Symbol symbol = phase.isError ? Paint::Symbol::triangleFill : Paint::Symbol::checkmark;
        items.push_back({10.5, [colour, symbol](QPainter& p, const QRectF& r) {
                             Paint::symbol(p, symbol, r, colour, 10.5);
                         }});
        const QString text = phase.text;
        // A QTextLayout cannot be copied, so this one only measures; the closure keeps the text
        // and lays it out again when it paints.
        QTextLayout probe;
        const double width = messageLayout(text, probe);
        items.push_back({width, [text](QPainter& p, const QRectF& r) {
                             QTextLayout layout;
                             messageLayout(text, layout);
                             const double h = layout.lineCount() > 0
                                                  ? layout.lineAt(layout.lineCount() - 1).rect().bottom()
                                                  : 0;
                             p.save();
                             p.setPen(Paint::white(0.88));
                             // Centres the block of lines: two lines with a bottom at 30 start 15
                             // above the middle of the row.
                             layout.draw(&p, QPointF(r.left(), r.center().y() - h / 2));
                             p.restore();
                         }});
        break;
    }
    }
    return items;
}

// One full drawing of the glass, from back to front: a wide and a tight shadow, the two fills,
// then the rim. The box may sit anywhere, but the shadows spill outside it, so the surface needs
// the margins below.
void paintGlassOnce(QPainter& painter, const QRectF& box) {
    const QPainterPath shape = Paint::capsule(box);
    Paint::shadow(painter, box, -1, Paint::black(0.28), 14, 6);
    Paint::shadow(painter, box, -1, Paint::black(0.18), 2, 1);
    // The translucent material, then the dark tint over it.
    painter.fillPath(shape, QColor(40, 40, 46, 110));
    painter.fillPath(shape, Paint::black(0.76));
    QLinearGradient rim(box.topLeft(), box.bottomLeft());
    rim.setColorAt(0, Paint::white(0.24));
    rim.setColorAt(0.5, Paint::white(0.06));
    rim.setColorAt(1, Paint::white(0.10));
    QPen pen(QBrush(rim), 0.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is 0.6 wide and centred on its path; moving the path in by 0.3 puts the rim's outer
    // edge exactly on the capsule's edge.
    painter.drawPath(Paint::capsule(box.adjusted(0.3, 0.3, -0.3, -0.3)));
}

// The glass's shadows reach this far around the capsule.
constexpr QMarginsF glassMargins(16, 16, 16, 22);

} // namespace

// The glass drawn at `layerScale` device pixels per point, which differs from the painter's own
// while the capsule scales in or out: the layer is scaled with it rather than drawn afresh per frame.
// While the width springs (`resizing`), a width per frame would draw the glass afresh each frame too:
// its ends are the same at every width and between them each row holds one colour, so it is put
// together from a capsule of the least width, its ends to the sides and its middle column repeated.
void HaloDrawing::paintGlass(QPainter& painter, const QRectF& box, double layerScale, bool resizing) const {
    const auto glass = [this, layerScale](const QRectF& capsule) {
        return Paint::cachedPixmap(QStringLiteral("halo-glass"), capsule.marginsAdded(glassMargins),
                                   layerScale, [this, capsule](QPainter& p) {
                                       // Counts the times the glass is really drawn, as the
                                       // closure runs for a drawing and not for each blit.
                                       ++m_glassDrawings;
                                       paintGlassOnce(p, capsule);
                                   });
    };
    const QRectF area = box.marginsAdded(glassMargins);
    painter.save();
    // At the layer's own scale pixels land one to one and need no filter; smoothing is turned on
    // only while the capsule is scaled.
    if (layerScale != painter.worldTransform().m11() * painter.device()->devicePixelRatioF())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The least capsule keeps 4 points of straight edge between its round ends, which gives the
    // middle column a place free of curve.
    const QRectF narrow(box.topLeft(), QSizeF(height + 4, box.height()));
    if (!resizing || box.width() <= narrow.width()) {
        // The stretched image is of use only while the width moves, so its memory is let go once
        // the capsule is drawn whole.
        m_glassStretched = QImage();
        const QPixmap pixmap = glass(box);
        painter.drawPixmap(QRectF(area.topLeft(), QSizeF(pixmap.size()) / layerScale), pixmap,
                           QRectF(pixmap.rect()));
        painter.restore();
        return;
    }
    // A 32-bit format is needed here, because the rows below are read and written as QRgb.
    const QImage ends = glass(narrow).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // toSize rounds to the nearest pixel, so one more is added to keep the far edge covered when
    // it rounds down.
    const QSize pixels = (area.size() * layerScale).toSize() + QSize(1, 1);
    if (m_glassStretched.size() != pixels)
        m_glassStretched = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // A column inside the straight part of every layer, shadows included.
    const int middle = int((glassMargins.left() + narrow.width() / 2) * layerScale);
    // Left columns, repeated middle and right columns must add up to the full width. With ends 144
    // pixels wide and middle 72, right is 71; for a target of 265 the fill covers columns 72 to
    // 193, which is 122, and 72 + 122 + 71 = 265.
    const int right = ends.width() - middle - 1; // columns after the middle one
    const int rows = std::min(ends.height(), pixels.height());
    for (int y = 0; y < rows; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(ends.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(m_glassStretched.scanLine(y));
        std::copy(from, from + middle, to);
        std::fill(to + middle, to + pixels.width() - right, from[middle]);
        std::copy(from + middle + 1, from + ends.width(), to + pixels.width() - right);
    }
    painter.drawImage(QRectF(area.topLeft(), QSizeF(pixels) / layerScale), m_glassStretched);
    painter.restore();
}

namespace {} // namespace

// The text beside the thinking wave. Two steps have none and show the wave alone; for the others
// the ellipsis is removed, so "Loading…" becomes "Loading". The comparison is with the exact
// English text, so a step worded otherwise gets a label.
std::optional<QString> HaloDrawing::processingLabel(const QString& step) {
    if (step == QStringLiteral("Transcribing…") || step == QStringLiteral("Polishing…")) return std::nullopt;
    QString label = step;
    label.remove(QChar(0x2026));
    return label;
}

// The fluid wave needs the fluid theme and plain dictation, and an error message turns it off.
bool HaloDrawing::fluidWave(const PillModel& model) {
    const PillModel::Phase phase = model.phase();
    return model.theme() == IndicatorTheme::fluid && model.mode() == DictationMode::dictation &&
           !(phase.is(Kind::message) && phase.isError);
}

// Notes what has to move after a change of phase or mode. It compares with the phase and mode seen
// last, so calling it again with nothing changed does nothing. A motion starts only if a width has
// been recorded by size; without `animate` the new state stands at once.
void HaloDrawing::follow(const PillModel& model, const QDateTime& now, bool animate) {
    const PillModel::Phase phase = model.phase();
    const bool modeChanged = model.mode() != m_lastMode;
    m_lastMode = model.mode();
    if (phase == m_lastPhase) {
        // A new mode adds or drops its label: the capsule resizes without overshoot.
        if (modeChanged && animate && !phase.is(Kind::hidden) && m_shownWidth > 0)
            m_resize = Resize{now, m_shownWidth, modeResponse, modeDamping, false};
        return;
    }
    const bool wasHidden = m_lastPhase.is(Kind::hidden);
    if (phase.is(Kind::hidden)) {
        // Must come before m_lastPhase is overwritten below: the leaving capsule goes on painting
        // that old phase at its old width.
        if (animate && !wasHidden && m_shownWidth > 0) m_leave = Leave{now, m_lastPhase, m_shownWidth};
        m_appearStart.reset();
        m_resize.reset();
    } else if (wasHidden) {
        // A capsule that comes back while the old one is still going drops the leave and starts
        // its appearance afresh.
        m_leave.reset();
        m_resize.reset();
        if (animate)
            m_appearStart = now;
        else
            m_appearStart.reset();
    } else if (animate && m_shownWidth > 0) {
        // Starts from the width last shown, even in the middle of another resize, so a quick
        // second change does not make the capsule jump.
        m_resize = Resize{now, m_shownWidth, phaseResponse, phaseDamping, true};
    } else {
        m_resize.reset();
    }
    m_lastPhase = phase;
    // Any change to a done phase starts the check anew, whether or not `animate` is set.
    if (phase.is(Kind::done))
        m_checkStart = now;
    else
        m_checkStart.reset();
}

// Whether a spring started at `start` is still under way. Past the settling time callers use the
// end value instead of the spring, which gives motions a definite end.
bool HaloDrawing::moving(const QDateTime& start, const QDateTime& now, double response, double damping) {
    return start.msecsTo(now) < Motion::settleSeconds(response, damping) * 1000;
}

// 1 once the resize has settled (or when there is none).
double HaloDrawing::resizeProgress(const QDateTime& now) const {
    if (!m_resize || !moving(m_resize->start, now, m_resize->response, m_resize->damping)) return 1;
    return Motion::spring(m_resize->start.msecsTo(now) / 1000.0, m_resize->response, m_resize->damping);
}

// How much of the going capsule still shows: 0 once it has gone (or when none goes).
double HaloDrawing::leaving(const QDateTime& now) const {
    if (!m_leave || !moving(m_leave->start, now, phaseResponse, phaseDamping)) return 0;
    // A spring that overshoots makes this zero or less before the settling time; callers take that
    // as gone.
    return 1 - Motion::spring(m_leave->start.msecsTo(now) / 1000.0, phaseResponse, phaseDamping);
}

// The capsule's size at `now`. Although const, it records the shown width, which follow uses as
// the starting point of resizes and leaves. While a capsule leaves, its old width is kept so there
// is room to paint it; after that the size is empty.
QSizeF HaloDrawing::size(const PillModel& model, const QDateTime& now) const {
    if (model.phase().is(Kind::hidden)) {
        if (leaving(now) > 0) return {m_leave->width, height};
        return {0, 0};
    }
    const double natural = Paint::rowWidth(
        content(model, model.phase(), now, 0, Qt::white, Qt::white, m_checkStart), padding, spacing);
    const double progress = resizeProgress(now);
    // A resize from 100 to a natural 180 at progress 0.25 gives 100 + 80 * 0.25 = 120. From 1 on
    // the natural width is used. paint repeats this sum and must stay in step with it.
    m_shownWidth = progress < 1 ? m_resize->from + (natural - m_resize->from) * progress : natural;
    return {m_shownWidth, height};
}

// How far the capsule is in, used for both opacity and scale. It goes by the phase last followed,
// so follow has to run before it after a change.
double HaloDrawing::appearance(const QDateTime& now) const {
    if (m_lastPhase.is(Kind::hidden)) return leaving(now);
    if (!m_appearStart) return 1;
    const double seconds = m_appearStart->msecsTo(now) / 1000.0;
    if (seconds >= appearSeconds) return 1;
    return Motion::spring(seconds, appearResponse, appearDamping);
}

// Whether the next frame would differ from this one. Recording and processing hold a moving wave
// and so keep moving for as long as they last; the other phases come to rest.
bool HaloDrawing::animating(const PillModel& model, const QDateTime& now) const {
    const Kind kind = model.phase().kind;
    if (kind == Kind::recording || kind == Kind::processing) return true;
    if (kind == Kind::hidden) return leaving(now) > 0;
    if (appearance(now) < 1 || resizeProgress(now) < 1) return true;
    return kind == Kind::done && m_checkStart &&
           m_checkStart->msecsTo(now) < DrawnCheck::drawSeconds * 1000 + 40;
}

// Paints from back to front: the voice glow when recording, the glass, then the row. The capsule's
// top left corner is at the painter's origin.
void HaloDrawing::paint(QPainter& painter, PillModel& model, const QDateTime& now, double time,
                        const QColor& accent, const QColor& errorAccent) const {
    PillModel::Phase phase = model.phase();
    double width = 0;
    if (phase.is(Kind::hidden)) {
        // A going capsule keeps what it showed last, still.
        if (leaving(now) <= 0) return;
        phase = m_leave->phase;
        width = m_leave->width;
    } else if (phase.is(Kind::recording)) {
        // Brings the level up to this frame before the row copies the meter and the glow reads it.
        // A leaving take skips this, so its level is not advanced here.
        model.meter().tick(now);
    }
    const std::vector<Item> items = content(model, phase, now, time, accent, errorAccent, m_checkStart);
    const double natural = Paint::rowWidth(items, padding, spacing);
    const double progress = model.phase().is(Kind::hidden) ? 1 : resizeProgress(now);
    if (!model.phase().is(Kind::hidden))
        width = progress < 1 ? m_resize->from + (natural - m_resize->from) * progress : natural;
    const QRectF box(0, 0, width, height);
    // The layers' scale, before any scaling in or out below.
    const double layerScale = painter.worldTransform().m11() * painter.device()->devicePixelRatioF();
    painter.save();
    if (const double shown = appearance(now); shown < 1) {
        // Fades and scales from and to 92 % about its centre (a spring may carry it a little past).
        const double scale = 0.92 + 0.08 * shown;
        painter.setOpacity(painter.opacity() * std::clamp(shown, 0.0, 1.0));
        painter.translate(box.center());
        painter.scale(scale, scale);
        painter.translate(-box.center());
    }

    if (phase.is(Kind::recording)) {
        // The voice glow: a soft light under the glass's lower edge.
        const double w = box.width() * 0.9;
        const double h = box.height() * 0.7;
        const QRectF light(box.center().x() - w / 2, box.center().y() - h / 2 + 6, w, h);
        // Drawn once as a colourless mask and tinted each frame: the fluid accent never holds
        // still long enough for a cache keyed by colour to hit.
        const QRectF area = light.adjusted(-8, -8, 8, 8);
        const QImage mask =
            m_glowMasks.image(QStringLiteral("halo-glow"), area, layerScale,
                              [light](QPainter& p) { Paint::glow(p, Paint::capsule(light), Qt::white, 12); });
        // Most themes hold their accent still: the last tint then stands.
        if (mask.cacheKey() != m_glowTintedMask || accent.rgb() != m_glowTintedColour) {
            Paint::tint(mask, accent, m_glowTinted);
            m_glowTintedMask = mask.cacheKey();
            m_glowTintedColour = accent.rgb();
        }
        painter.save();
        // Silence leaves a faint glow of 0.1 and a level of 1 gives 0.45. It multiplies the
        // painter's opacity, so the glow also fades with the capsule.
        painter.setOpacity(painter.opacity() * (0.1 + 0.35 * model.meter().level));
        if (layerScale != painter.worldTransform().m11() * painter.device()->devicePixelRatioF())
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(area.topLeft(), QSizeF(mask.size()) / layerScale), m_glowTinted);
        painter.restore();
    }
    paintGlass(painter, box, layerScale, progress < 1);
    if (progress < 1) {
        // While the capsule resizes the row stays centred in it, inside its ends; a new phase's
        // row fades in.
        painter.setClipRect(box.adjusted(8, 0, -8, 0), Qt::IntersectClip);
        // With a width of 120 and a natural width of 180 the row moves by -30, so both ends are
        // cut equally. The clip is set first, as it must stay with the capsule and not move with
        // the row.
        painter.translate((width - natural) / 2, 0);
        if (m_resize->fadeIn) painter.setOpacity(painter.opacity() * std::clamp(progress, 0.0, 1.0));
    }
    Paint::drawRow(painter, items, padding, spacing, height);
    painter.restore();
}

HaloView::HaloView(PillModel& model, FrameClock& clock, bool reduceMotion, QWidget* parent)
    : IndicatorView(model, clock, reduceMotion, parent) {
    // Takes up the phase and mode the model already has, so that later changes are compared with
    // them.
    m_drawing.follow(model, clock.now());
    // A new mode can leave the phase as it is, so it needs its own signal. The repaint is asked
    // for even when no motion starts, because the label may have changed.
    connect(&model, &PillModel::modeChanged, this, [this] {
        modeChanged();
        update();
    });
}

QSizeF HaloView::contentSize() const {
    return m_drawing.size(m_model, m_clock.now());
}

bool HaloView::animating() const {
    return m_drawing.animating(m_model, m_clock.now());
}

void HaloView::phaseChanged() {
    // Reduced motion turns `animate` off, so the capsule appears, resizes and leaves at once.
    m_drawing.follow(m_model, now(), !reduceMotion());
}

void HaloView::modeChanged() {
    m_drawing.follow(m_model, now(), !reduceMotion());
}

void HaloView::paintContent(QPainter& painter) {
    // Two times are passed: now() drives the springs and the elapsed time, motionTime() the waves.
    // Both accents go along because the row picks the error colour itself for a failed message.
    m_drawing.paint(painter, m_model, now(), motionTime(), accent(false), accent(true));
}

} // namespace talvoren
