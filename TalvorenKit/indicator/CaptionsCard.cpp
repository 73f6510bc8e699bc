#include "indicator/CaptionsCard.h"

#include "indicator/FrameClock.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/PillModel.h"
#include "ui/Motion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace talvoren {

namespace {

// A number for each state of a card's model: its drawing is made afresh when it changes.
quint64 nextRevision() {
    static quint64 last = 0;
    return ++last;
}

using Kind = PillModel::Phase::Kind;
namespace Paint = IndicatorPaint;

constexpr double padX = 16;
constexpr double padTop = 11;
constexpr double padBottom = 13;
constexpr double rowGap = 9;

QFont headerFont() {
    return Paint::font(11, QFont::Medium);
}
QFont chipFont() {
    return Paint::font(10.5, QFont::DemiBold);
}
QFont captionFont() {
    return Paint::font(14.5, QFont::Normal);
}
QFont finalFont() {
    return Paint::font(14, QFont::Normal);
}
QFont noticeFont() {
    return Paint::font(12.5, QFont::Normal);
}
QFont placeholderFont() {
    return Paint::font(14, QFont::Normal);
}

QString normalized(const QString& word) {
    QString w = word.toLower();
    qsizetype start = 0;
    qsizetype end = w.size();
    while (start < end && w.at(start).isPunct())
        ++start;
    while (end > start && w.at(end - 1).isPunct())
        --end;
    return w.mid(start, end - start);
}

double chipWidth(const QString& text) {
    return std::ceil(Paint::textWidth(chipFont(), text)) + 14;
}
double chipHeight() {
    return std::ceil(QFontMetricsF(chipFont()).height()) + 6;
}

// Lays `text` out in `width`, at most `maxLines` lines; returns the height used.
double layoutLines(QTextLayout& layout, double width, int maxLines) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// Whether `text` needs more than `maxLines` lines in `width`.
bool overflows(const QString& text, const QFont& font, double width, int maxLines) {
    QTextLayout layout(text, font);
    layoutLines(layout, width, maxLines + 1);
    return layout.lineCount() > maxLines;
}

} // namespace

namespace CaptionText {

QList<bool> marks(const QStringList& words) {
    QList<bool> marked(words.size(), false);
    QStringList forms;
    for (const QString& word : words)
        forms << normalized(word);
    for (qsizetype k = 0; k < forms.size(); ++k)
        if (CaptionInsight::fillerWords().contains(forms[k])) marked[k] = true;
    static const QStringList pairs{"no wait",      "wait no",   "i mean",
                                   "scratch that", "or rather", "actually no"};
    for (qsizetype k = 0; k + 1 < forms.size(); ++k) {
        if (!pairs.contains(forms[k] + QLatin1Char(' ') + forms[k + 1])) continue;
        marked[k] = marked[k + 1] = true;
        if (k > 0) marked[k - 1] = true;
    }
    return marked;
}

QStringList keptWordsOf(const QString& text, bool* truncated) {
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool cut = words.size() > keptWords;
    if (cut) words = words.mid(words.size() - keptWords);
    if (truncated) *truncated = cut;
    return words;
}

} // namespace CaptionText

CaptionsCard::CaptionsCard(PillModel& model, FrameClock& clock, QWidget* parent, bool reduceMotion)
    : IndicatorView(model, clock, reduceMotion, parent), m_revision(nextRevision()) {
    connect(&model, &PillModel::changed, this, [this] {
        m_revision = nextRevision();
        followEntrances();
    });
    followEntrances();
}

void CaptionsCard::followEntrances() {
    const bool animate = m_followed && !reduceMotion();
    const QDateTime now = m_clock.now();
    const auto gone = [this](const QDateTime& since) { return enteredSince(since) >= 1; };
    const QList<Chip> list = placedChips();
    QHash<QString, QDateTime> since;
    for (const Chip& chip : list)
        since.insert(chip.kind, m_chipSince.value(chip.kind, animate ? now : QDateTime()));
    // A chip that comes back stops going; one that has gone is forgotten.
    m_chipsLeaving.removeIf(
        [&](const Leaving& leaving) { return since.contains(leaving.kind) || gone(leaving.since); });
    m_chipChanges.removeIf([&](const auto& change) { return gone(change.value().since); });
    if (animate) {
        for (qsizetype k = 0; k < m_lastChips.size(); ++k) {
            const Chip& last = m_lastChips[k];
            if (!since.contains(last.kind)) {
                m_chipsLeaving.append({last.kind, last.text, last.strong, k, now});
                continue;
            }
            // New words for the same kind: the chip stays and its words cross over, so two
            // counts are never drawn as two chips.
            const auto current = std::find_if(list.begin(), list.end(),
                                              [&](const Chip& chip) { return chip.kind == last.kind; });
            if (current->text != last.text) m_chipChanges.insert(last.kind, {last.text, last.strong, now});
        }
    }
    if (!animate) {
        m_chipsLeaving.clear();
        m_chipChanges.clear();
    }
    m_chipSince = since;
    m_lastChips = list;

    const bool final = m_model.finalText().has_value();
    if (!final)
        m_finalSince.reset();
    else if (!m_finalShown && animate)
        m_finalSince = now;
    if (final || !animate || (m_finalLeaving && gone(m_finalLeaving->since))) m_finalLeaving.reset();
    if (!final && m_finalShown && animate && m_lastFinal)
        m_finalLeaving = Leaving{QString(), *m_lastFinal, false, 0, now};
    m_finalShown = final;
    m_lastFinal = m_model.finalText();
    m_followed = true;
}

double CaptionsCard::enteredSince(const QDateTime& since) const {
    if (since.isNull()) return 1;
    const double seconds = since.msecsTo(m_clock.now()) / 1000.0;
    if (seconds >= enterSeconds) return 1;
    return std::clamp(Motion::spring(seconds, enterResponse, 1.0), 0.0, 1.0);
}

std::optional<QString> CaptionsCard::leavingFinal() const {
    if (!m_finalLeaving || enteredSince(m_finalLeaving->since) >= 1) return std::nullopt;
    return m_finalLeaving->text;
}

double CaptionsCard::entered(const QString& text) const {
    if (text.isEmpty()) {
        if (leavingFinal()) return 1 - enteredSince(m_finalLeaving->since);
        return m_finalSince ? enteredSince(*m_finalSince) : 1;
    }
    for (const Chip& chip : m_lastChips) {
        const auto change = m_chipChanges.constFind(chip.kind);
        const bool changing = change != m_chipChanges.constEnd() && enteredSince(change->since) < 1;
        // The old words are gone before the new ones show, so the two are never read as one.
        const double words = changing ? enteredSince(change->since) : 1.0;
        if (chip.text == text)
            return std::min(enteredSince(m_chipSince.value(chip.kind)), std::max(0.0, 2 * words - 1));
        if (changing && change->text == text) return std::max(0.0, 1 - 2 * words);
    }
    for (const Leaving& leaving : m_chipsLeaving)
        if (leaving.text == text) return 1 - enteredSince(leaving.since);
    return 0;
}

QList<CaptionsCard::Chip> CaptionsCard::drawn() const {
    QList<Chip> list = m_lastChips;
    for (const Leaving& leaving : m_chipsLeaving)
        if (enteredSince(leaving.since) < 1)
            list.insert(std::min(leaving.place, list.size()), {leaving.kind, leaving.text, leaving.strong});
    return list;
}

QList<QPair<QString, bool>> CaptionsCard::drawnChips() const {
    QList<QPair<QString, bool>> list;
    for (const Chip& chip : drawn())
        list.append({chip.text, chip.strong});
    return list;
}

// A chip whose words change springs from the old words' width to the new.
double CaptionsCard::drawnWidth(const Chip& chip) const {
    const double wide = chipWidth(chip.text);
    const auto change = m_chipChanges.constFind(chip.kind);
    if (change == m_chipChanges.constEnd() || !m_chipSince.contains(chip.kind)) return wide;
    const double in = enteredSince(change->since);
    return in >= 1 ? wide : chipWidth(change->text) + (wide - chipWidth(change->text)) * in;
}

QList<QRectF> CaptionsCard::chipFrames() const {
    const QList<Chip> list = drawn();
    const double rowHeight = headerHeight();
    double x = width - padX;
    QList<QRectF> frames;
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        const double w = drawnWidth(list[k]);
        x -= w;
        frames.prepend(QRectF(x, padTop + (rowHeight - chipHeight()) / 2, w, chipHeight()));
        x -= 5;
    }
    return frames;
}

bool CaptionsCard::animating() const {
    const QDateTime now = m_clock.now();
    const auto moving = [&now](const QDateTime& since) {
        return !since.isNull() && since.msecsTo(now) < enterSeconds * 1000 + 40;
    };
    if (m_finalSince && moving(*m_finalSince)) return true;
    if (m_finalLeaving && moving(m_finalLeaving->since)) return true;
    for (const QDateTime& since : m_chipSince)
        if (moving(since)) return true;
    for (const Leaving& leaving : m_chipsLeaving)
        if (moving(leaving.since)) return true;
    for (const Change& change : m_chipChanges)
        if (moving(change.since)) return true;
    return false;
}

void CaptionsCard::setAccent(const QColor& accent) {
    if (accent == m_accent) return;
    m_accent = accent;
    // The accent colours the strong chips alone; the fluid accent moves every frame, and a card
    // without such a chip keeps its cached drawing.
    const QList<QPair<QString, bool>> list = chips();
    if (std::none_of(list.begin(), list.end(), [](const auto& chip) { return chip.second; })) return;
    m_revision = nextRevision();
    update();
}

QString CaptionsCard::notice() {
    // Captions come from the on-device recogniser, whose only model here is US English.
    return tr(
        "Captions are recognised on this computer, which has a speech model for US English only. Set the "
        "spoken language to English in Settings → General to see them.");
}

QString CaptionsCard::header() const {
    const Kind kind = m_model.phase().kind;
    const QString label = m_model.appLabel();
    if (kind == Kind::processing) return QStringLiteral("Polishing");
    if (kind == Kind::done) {
        if (label.isEmpty()) return QStringLiteral("Typed");
        const qsizetype cut = label.indexOf(QStringLiteral(" · "));
        return QStringLiteral("Typed into ") + (cut < 0 ? label : label.left(cut));
    }
    return label.isEmpty() ? QStringLiteral("Listening") : label;
}

QList<CaptionsCard::Chip> CaptionsCard::placedChips() const {
    QList<Chip> list;
    const std::optional<QString> finalText = m_model.finalText();
    const CaptionInsight insight =
        finalText ? (m_model.analyse ? m_model.analyse(*finalText) : CaptionInsight::of(*finalText))
                  : m_model.insight();
    if (!finalText) {
        if (insight.fillers >= 1)
            list.append({QStringLiteral("fillers"),
                         insight.fillers == 1 ? QStringLiteral("1 filler")
                                              : QStringLiteral("%1 fillers").arg(insight.fillers),
                         false});
        if (insight.correction)
            list.append({QStringLiteral("correction"), QStringLiteral("Correction"), false});
        if (insight.language) list.append({QStringLiteral("language"), *insight.language, false});
    }
    if (!insight.structure.isEmpty())
        list.append({QStringLiteral("structure"), insight.structure, insight.isList});
    return list;
}

QList<QPair<QString, bool>> CaptionsCard::chips() const {
    QList<QPair<QString, bool>> list;
    for (const Chip& chip : placedChips())
        list.append({chip.text, chip.strong});
    return list;
}

CaptionsCard::Content CaptionsCard::content() const {
    if (m_model.finalText() || leavingFinal()) return Content::finalText;
    if (!m_model.captionsAvailable()) return Content::notice;
    if (!m_model.liveText().isEmpty()) return Content::caption;
    return Content::placeholder;
}

QString CaptionsCard::caption() const {
    return captionCut(width - 2 * padX).text;
}

QList<bool> CaptionsCard::captionMarks() const {
    return captionCut(width - 2 * padX).marked;
}

// Builds the content's text and formats into `layout`, the caption into a layout of its own;
// returns its height.
double CaptionsCard::layoutContent(QTextLayout& layout, double textWidth) const {
    switch (content()) {
    case Content::finalText: {
        // A typed list keeps its lines: the layout breaks only at line separators.
        QString text = m_model.finalText().value_or(leavingFinal().value_or(QString()));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(text);
        layout.setFont(finalFont());
        return layoutLines(layout, textWidth, 7);
    }
    case Content::notice:
        layout.setText(notice());
        layout.setFont(noticeFont());
        return layoutLines(layout, textWidth, 10);
    case Content::placeholder: {
        const QString text = m_model.phase().is(Kind::recording) ? tr("Start talking…") : QString();
        layout.setText(text);
        layout.setFont(placeholderFont());
        const double h = layoutLines(layout, textWidth, 1);
        return h > 0 ? h : QFontMetricsF(placeholderFont()).height();
    }
    case Content::caption:
        break;
    }
    return captionCut(textWidth).height;
}

namespace {

// The fewest of `low`..`high` for which `fits` holds, looked for from `guess` outwards and then
// by halving; `fits` holds for every number above one that fits, and is taken to hold for `high`.
qsizetype fewestFitting(qsizetype low, qsizetype high, qsizetype guess,
                        const std::function<bool(qsizetype)>& fits) {
    guess = std::clamp(guess, low, high);
    if (guess == high || fits(guess)) {
        high = guess;
        for (qsizetype step = 1; low < high; step *= 2) {
            const qsizetype probe = std::max(low, high - step);
            if (!fits(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    } else {
        low = guess + 1;
        for (qsizetype step = 1; low < high; step *= 2) {
            const qsizetype probe = std::min(high, guess + step);
            if (probe == high) break;
            if (fits(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    }
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (fits(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

} // namespace

// Measuring and painting share one cut and one layout per caption.
const CaptionsCard::Caption& CaptionsCard::captionCut(double textWidth) const {
    const QString live = m_model.liveText();
    if (m_caption && m_caption->live == live && m_caption->width == textWidth) return *m_caption;
    bool truncated = false;
    QStringList words = CaptionText::keptWordsOf(live, &truncated);
    // Marked over all the words kept, so that a correction the cut divides keeps its strike: the
    // cut only hides words.
    QList<bool> marked = CaptionText::marks(words);
    // Cut at the beginning until three lines hold the rest, so the newest words stay. Fewer words
    // never take more lines, so the fewest to drop is found by halving.
    auto compose = [&words](qsizetype dropped, bool cut) {
        return (cut ? QStringLiteral("… ") : QString()) + words.mid(dropped).join(QLatin1Char(' '));
    };
    auto fits = [&](qsizetype dropped, bool cut) {
        return !overflows(compose(dropped, cut), captionFont(), textWidth, CaptionText::maxLines);
    };
    // Past the words kept every cut starts with "… ": keeping them all is then one more step of the
    // search rather than a layout of its own.
    const qsizetype first = truncated ? 0 : 1;
    if (words.size() > 1 && (truncated || !fits(0, false))) {
        const qsizetype last = words.size() - 1;
        qsizetype guess = (first + last) / 2;
        // The words mostly grow at the end, a word or two a time: the newest that filled the last
        // caption's three lines fill these about as far, so the search starts there.
        if (m_caption && m_caption->width == textWidth && m_caption->text.startsWith(QStringLiteral("… "))) {
            const qsizetype room = m_caption->text.size() - 2;
            qsizetype kept = 0;
            qsizetype length = -1;
            while (kept < words.size() && length + 1 + words[words.size() - 1 - kept].size() <= room)
                length += 1 + words[words.size() - 1 - kept++].size();
            guess = words.size() - kept;
        }
        const qsizetype dropped =
            fewestFitting(first, last, guess, [&fits](qsizetype n) { return fits(n, true); });
        words = words.mid(dropped);
        marked = marked.mid(dropped);
        truncated = true;
    }
    const QString prefix = truncated ? QStringLiteral("… ") : QString();
    QString text = prefix;
    QList<QTextLayout::FormatRange> formats;
    for (qsizetype k = 0; k < words.size(); ++k) {
        if (k > 0) text += QLatin1Char(' ');
        // Plain words take the pen's colour and only struck ones a format: each range is shaped and
        // drawn apart.
        if (marked[k]) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(text.size());
            range.length = static_cast<int>(words[k].size());
            range.format.setForeground(Paint::white(0.32));
            range.format.setFontStrikeOut(true);
            formats.append(range);
        }
        text += words[k];
    }
    auto layout = std::make_shared<QTextLayout>(text, captionFont());
    layout->setFormats(formats);
    // Drawn from the glyphs shaped for the layout, not shaped again at every drawing.
    layout->setCacheEnabled(true);
    const double height = layoutLines(*layout, textWidth, CaptionText::maxLines);
    m_caption = Caption{live, textWidth, text, marked, std::move(layout), height};
    return *m_caption;
}

QSizeF CaptionsCard::contentSize() const {
    // The finished text going holds its place until it has gone.
    const bool leaving = leavingFinal().has_value();
    if (m_sizeRevision == m_revision && m_sizeLeaving == leaving) return m_size;
    m_size = measure();
    m_sizeRevision = m_revision;
    m_sizeLeaving = leaving;
    return m_size;
}

QSizeF CaptionsCard::measure() const {
    QTextLayout layout;
    const double body = layoutContent(layout, width - 2 * padX);
    return {width, std::ceil(padTop + headerHeight() + rowGap + body + padBottom)};
}

// The card changes with the model, not with the frames: the style view next to it repaints this
// region every frame, so the card is drawn once per change and then copied.
void CaptionsCard::paintContent(QPainter& painter) {
    const QRectF box(QPointF(0, 0), contentSize());
    // Drawn afresh only while something comes in; the glass and the words stay put meanwhile
    // unless the finished text fades.
    if (animating()) {
        if (content() == Content::finalText && entered({}) < 1)
            paintBody(painter);
        else
            m_wordsDrawing.paint(painter, m_revision, layerArea(box), [this](QPainter& p) { paintBody(p); });
        paintTop(painter);
        return;
    }
    m_drawing.paint(painter, m_revision, layerArea(box), [this](QPainter& p) {
        paintBody(p);
        paintTop(p);
    });
}

quint64 CaptionsCard::drawings() const {
    return m_drawing.paints() + m_wordsDrawing.paints();
}

bool CaptionsCard::holdsDrawing() const {
    return m_drawing.holdsImage() || m_wordsDrawing.holdsImage();
}

// A hidden panel keeps no pixels: the next take draws the card again.
void CaptionsCard::hideEvent(QHideEvent* event) {
    m_drawing.clear();
    m_wordsDrawing.clear();
    IndicatorView::hideEvent(event);
}

QRectF CaptionsCard::layerArea(const QRectF& box) {
    return box.adjusted(-16, -16, 16, 22);
}

CaptionsCard::~CaptionsCard() {
    Paint::dropCachedPixmaps(groundKey());
}

QString CaptionsCard::groundKey() const {
    return QStringLiteral("card-ground-%1").arg(quintptr(this), 0, 36);
}

// The glass, its border and its shadow, which follow the card's size alone.
void CaptionsCard::paintGround(QPainter& painter, const QRectF& box) {
    const QPainterPath shape = Paint::roundedRect(box, 16);
    Paint::shadow(painter, box, 16, Paint::black(0.30), 14, 6);
    painter.fillPath(shape, QColor(40, 40, 46, 110));
    painter.fillPath(shape, Paint::black(0.74));
    painter.setPen(QPen(Paint::white(0.12), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Paint::roundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 15.75));
}

double CaptionsCard::headerHeight() const {
    return std::max(QFontMetricsF(headerFont()).height(), chips().isEmpty() ? 0.0 : chipHeight());
}

// The glass and the content under the header row; the header and the chips never reach into it.
void CaptionsCard::paintBody(QPainter& painter) const {
    const QRectF box(QPointF(0, 0), contentSize());
    // Over the whole layer, so its pixels fall on the card layer's own; kept while the size holds.
    Paint::cached(painter, groundKey(), layerArea(box), [box](QPainter& p) { paintGround(p, box); });

    QTextLayout layout;
    layoutContent(layout, width - 2 * padX);
    QColor ink = Paint::white(0.92);
    painter.save();
    switch (content()) {
    case Content::notice:
        ink = Paint::white(0.6);
        break;
    case Content::placeholder:
        ink = Paint::white(0.4);
        break;
    case Content::caption:
        if (!m_model.phase().is(Kind::recording)) painter.setOpacity(painter.opacity() * 0.55);
        ink = Paint::white(0.94);
        break;
    case Content::finalText:
        painter.setOpacity(painter.opacity() * entered({}));
        break;
    }
    painter.setPen(ink);
    const QTextLayout& shown = content() == Content::caption ? *captionCut(width - 2 * padX).layout : layout;
    shown.draw(&painter, QPointF(padX, padTop + headerHeight() + rowGap));
    painter.restore();
}

// The header and the chips.
void CaptionsCard::paintTop(QPainter& painter) const {
    const QList<Chip> chipList = drawn();
    const QList<QRectF> frames = chipFrames();
    const double rowHeight = headerHeight();
    const double innerWidth = width - 2 * padX;
    const double chipsLeft = frames.isEmpty() ? padX + innerWidth : frames.first().left();
    const double headerWidth = std::max(0.0, chipsLeft - padX - (chipList.isEmpty() ? 0 : 10));
    const QString headerText = QFontMetricsF(headerFont()).elidedText(header(), Qt::ElideRight, headerWidth);
    Paint::text(painter, QRectF(padX, padTop, headerWidth, rowHeight), headerFont(), Paint::white(0.5),
                headerText);
    for (qsizetype k = 0; k < chipList.size(); ++k) {
        const auto& [kind, text, strong] = chipList[k];
        const QRectF chip = frames[k];
        painter.save();
        const auto change = m_chipChanges.constFind(kind);
        const bool crossing = change != m_chipChanges.constEnd() && m_chipSince.contains(kind) &&
                              enteredSince(change->since) < 1;
        // A chip that comes or goes fades and scales from and to 90 % about its centre; one whose
        // words change keeps its place: the old words fade out, then the new ones in.
        const double in = crossing ? enteredSince(m_chipSince.value(kind)) : entered(text);
        if (in < 1) {
            painter.setOpacity(painter.opacity() * in);
            painter.translate(chip.center());
            painter.scale(0.9 + 0.1 * in, 0.9 + 0.1 * in);
            painter.translate(-chip.center());
        }
        painter.fillPath(Paint::capsule(chip),
                         strong ? Paint::withAlpha(m_accent, 0.16) : Paint::white(0.08));
        painter.setClipPath(Paint::capsule(chip), Qt::IntersectClip);
        const QColor ink = strong ? m_accent : Paint::white(0.6);
        if (crossing) {
            const double opacity = painter.opacity();
            const double words = enteredSince(change->since);
            painter.setOpacity(opacity * std::max(0.0, 1 - 2 * words));
            Paint::text(painter, chip, chipFont(), change->strong ? m_accent : Paint::white(0.6),
                        change->text, Qt::AlignCenter);
            painter.setOpacity(opacity * std::max(0.0, 2 * words - 1));
        }
        Paint::text(painter, chip, chipFont(), ink, text, Qt::AlignCenter);
        painter.restore();
    }
}

} // namespace talvoren
