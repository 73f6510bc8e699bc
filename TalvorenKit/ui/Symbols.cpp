/*
 * Draws named symbols in one colour. paint sets up the pen, sends five names to hand-written
 * shapes and the rest to paintSvg, which takes its text from svgOf, puts in the ink and keeps the
 * finished renderer. If neither way draws the name, paint leaves a dot and records it in the set
 * that missedNames reads. pixmap and View are thin wrappers round paint. The table, the caches and
 * that set are function statics that live as long as the process and have no lock, so calls belong
 * on one thread.
 */
#include "ui/Symbols.h"

#include "ui/ViewStyle.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>

#include <memory>

namespace talvoren::Symbols {

namespace {

// Line drawings on a 24 × 24 grid in the stroke of the bundled icons; "#000" is the ink and
// "#fff" the marks cut into filled shapes.
const QHash<QString, QString>& drawings() {
    // Each value is a fragment without a root element. svgOf adds the root, whose empty fill and
    // 1.8 stroke a shape inherits unless it sets its own. A filled shape therefore grows by half a
    // stroke, 0.9, on each side unless its stroke is "none": the square of stop.fill stays at 5 to
    // 19, while that of checkmark.square.fill goes from 3.5 to 20.5 out to 2.6 to 21.4. Where path
    // data is split over two literals, the space before the break counts: without it "M13 " and
    // "3v3.5" would join as "M133v3.5".
    static const QHash<QString, QString> table{
        // A tinted tile holding four small squares: an empty outline would read as a check box.
        {QStringLiteral("app"),
         QStringLiteral(R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="#000" fill-opacity=".16"/>)"
                        R"(<rect x="7.5" y="7.5" width="3.5" height="3.5" rx=".8" fill="#000" stroke="none"/>)"
                        R"(<rect x="13" y="7.5" width="3.5" height="3.5" rx=".8" fill="#000" stroke="none"/>)"
                        R"(<rect x="7.5" y="13" width="3.5" height="3.5" rx=".8" fill="#000" stroke="none"/>)"
                        R"(<rect x="13" y="13" width="3.5" height="3.5" rx=".8" fill="#000" stroke="none"/>)")},
        {QStringLiteral("arrow.clockwise"),
         QStringLiteral(R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.8 3.6v4.6h-4.6"/>)")},
        {QStringLiteral("arrow.down.circle"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="9.5"/><path d="M12 7v10M7.8 12.8 12 17l4.2-4.2"/>)")},
        {QStringLiteral("arrow.right"), QStringLiteral(R"(<path d="M4.5 12h15M13.5 6l6 6-6 6"/>)")},
        {QStringLiteral("arrow.turn.down.right"),
         QStringLiteral(R"(<path d="M5 4v7a3 3 0 0 0 3 3h11.5"/><path d="M15 9.5l4.5 4.5-4.5 4.5"/>)")},
        {QStringLiteral("arrow.up.circle.fill"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="10" fill="#000" stroke="none"/>)"
                        R"(<path d="M12 17V7.5M7.8 11.5 12 7.3l4.2 4.2" stroke="#fff"/>)")},
        {QStringLiteral("arrow.up.forward.app"),
         QStringLiteral(R"(<path d="M10 4.5H6A1.5 1.5 0 0 0 4.5 6v12A1.5 1.5 0 0 0 6 19.5h12a1.5 1.5 0 0 0 )"
                        R"(1.5-1.5v-4"/><path d="M13.5 4.5h6v6M19.5 4.5l-8 8"/>)")},
        {QStringLiteral("bell"),
         QStringLiteral(R"(<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z"/><path d="M10 21.2h4"/>)")},
        {QStringLiteral("calendar.badge.plus"),
         QStringLiteral(R"(<rect x="3" y="5" width="14" height="14" rx="2"/><path d="M3 9.5h14M7 3v3.5M13 )"
                        R"(3v3.5"/><path d="M19.5 14v7M16 17.5h7"/>)")},
        {QStringLiteral("captions.bubble"),
         QStringLiteral(R"(<path d="M4 4.5h16A1.5 1.5 0 0 1 21.5 6v10a1.5 1.5 0 0 1-1.5 1.5h-10l-4.5 )"
                        R"(3.5v-3.5H4A1.5 1.5 0 0 1 2.5 16V6A1.5 1.5 0 0 1 4 4.5z"/>)"
                        R"(<path d="M6.5 10h5M14 10h3.5M6.5 13.5h3M12 13.5h5.5"/>)")},
        {QStringLiteral("chart.bar"),
         QStringLiteral(R"(<path d="M4 20.5h16M7 17.5v-5M12 17.5v-11M17 17.5v-8"/>)")},
        {QStringLiteral("chart.line.uptrend.xyaxis"),
         QStringLiteral(R"(<path d="M3.5 3.5v17h17"/><path d="M7 15.5l4-4 3 3 6-6.5"/>)")},
        {QStringLiteral("checkmark"), QStringLiteral(R"(<path d="M4.5 12.5l5 5 10-11"/>)")},
        {QStringLiteral("checkmark.seal"),
         QStringLiteral(R"(<path d="M12 2.5l2.4 1.8 3-.2.9 2.9 2.4 1.8-1 2.8 1 2.8-2.4 1.8-.9 2.9-3-.2L12 )"
                        R"(21.5l-2.4-1.8-3 .2-.9-2.9-2.4-1.8 1-2.8-1-2.8 2.4-1.8.9-2.9 3 .2z"/>)"
                        R"(<path d="M8.5 12.2l2.5 2.5 4.5-5"/>)")},
        {QStringLiteral("checkmark.seal.fill"),
         QStringLiteral(R"(<path d="M12 2.5l2.4 1.8 3-.2.9 2.9 2.4 1.8-1 2.8 1 2.8-2.4 1.8-.9 2.9-3-.2L12 )"
                        R"(21.5l-2.4-1.8-3 .2-.9-2.9-2.4-1.8 1-2.8-1-2.8 2.4-1.8.9-2.9 3 .2z" fill="#000"/>)"
                        R"(<path d="M8 12.2l2.8 2.8 5.2-5.6" stroke="#fff" stroke-width="2"/>)")},
        {QStringLiteral("checkmark.square.fill"),
         QStringLiteral(R"(<rect x="3.5" y="3.5" width="17" height="17" rx="3.5" fill="#000"/>)"
                        R"(<path d="M7.5 12.2l3 3 6-6.5" stroke="#fff" stroke-width="2.2"/>)")},
        {QStringLiteral("chevron.down"), QStringLiteral(R"(<path d="M5.5 9l6.5 6.5L18.5 9"/>)")},
        {QStringLiteral("chevron.right"), QStringLiteral(R"(<path d="M9 5.5l6.5 6.5L9 18.5"/>)")},
        {QStringLiteral("circle"), QStringLiteral(R"(<circle cx="12" cy="12" r="9"/>)")},
        {QStringLiteral("circle.lefthalf.filled"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="9"/><path d="M12 3a9 9 0 0 0 0 18z" fill="#000"/>)")},
        {QStringLiteral("clock"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>)")},
        {QStringLiteral("cloud"),
         QStringLiteral(R"(<path d="M7 18.5h10a4 4 0 0 0 .6-8A5.6 5.6 0 0 0 7 9.3a4.6 4.6 0 0 0 0 9.2z"/>)")},
        {QStringLiteral("doc.on.clipboard"),
         QStringLiteral(R"(<rect x="5" y="4.5" width="14" height="16.5" rx="2"/><path d="M9 4.5V3h6v1.5"/>)"
                        R"(<path d="M8.5 10h7M8.5 13.5h7M8.5 17h4"/>)")},
        {QStringLiteral("doc.on.doc"),
         QStringLiteral(R"(<rect x="8" y="7" width="12" height="14" rx="2"/><path d="M16 7V5a2 2 0 0 )"
                        R"(0-2-2H6a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h2"/>)")},
        {QStringLiteral("doc.text"),
         QStringLiteral(
             R"(<path d="M6 3h8l5 5v13H6z"/><path d="M14 3v5h5"/><path d="M9 12.5h7M9 16.5h7"/>)")},
        {QStringLiteral("envelope"),
         QStringLiteral(
             R"(<rect x="3" y="5.5" width="18" height="13" rx="2"/><path d="M3.5 6.5 12 13l8.5-6.5"/>)")},
        {QStringLiteral("exclamationmark.triangle"),
         QStringLiteral(R"(<path d="M12 3.5 21.5 20h-19z"/><path d="M12 10v4.5M12 17.3v.1"/>)")},
        {QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral(R"(<path d="M12 3 22 20.5H2z" fill="#000"/>)"
                        R"(<path d="M12 9.5v5M12 17.3v.2" stroke="#fff" stroke-width="2.2"/>)")},
        {QStringLiteral("figure.stand"),
         QStringLiteral(R"(<circle cx="12" cy="4.5" r="2"/><path d="M12 8.5v6.5M7.5 11l4.5-2.5 4.5 2.5M9.5 )"
                        R"(21l2.5-6 2.5 6"/>)")},
        {QStringLiteral("graduationcap"),
         QStringLiteral(R"(<path d="M2 9.5 12 5l10 4.5-10 4.5z"/><path d="M6.5 11.5V16c0 1.5 2.5 3 5.5 )"
                        R"(3s5.5-1.5 5.5-3v-4.5"/><path d="M21 10v5"/>)")},
        {QStringLiteral("hand.point.left.fill"),
         QStringLiteral(R"(<path d="M21 9.5H11l1.3-2.7a1.5 1.5 0 0 0-2.4-1.7L4 10.5V17a3 3 0 0 0 3 )"
                        R"(3h7.5a1.5 1.5 0 0 0 0-3h1a1.5 1.5 0 0 0 0-3h1a1.5 1.5 0 0 0 0-3H21a.75.75 0 0 0 )"
                        R"(0-1.5z" fill="#000"/>)")},
        {QStringLiteral("hourglass"),
         QStringLiteral(R"(<path d="M6.5 3h11M6.5 21h11M7.5 3v3.5L12 12l4.5-5.5V3M7.5 21v-3.5L12 )"
                        R"(12l4.5 5.5V21"/>)")},
        {QStringLiteral("key"),
         QStringLiteral(R"(<circle cx="7.5" cy="12" r="4"/><path d="M11.5 12h10M18.5 12v3.5M21 12v2.5"/>)")},
        {QStringLiteral("key.fill"),
         QStringLiteral(R"(<circle cx="7.5" cy="12" r="4" fill="#000"/><path d="M11.5 12h10M18.5 )"
                        R"(12v3.5M21 12v2.5"/>)")},
        {QStringLiteral("keyboard"),
         QStringLiteral(R"(<rect x="2.5" y="6" width="19" height="12" rx="2"/><path d="M6 9.5h.01M9.5 )"
                        R"(9.5h.01M13 9.5h.01M16.5 9.5h.01M6 13h.01M18 13h.01M8.5 14.5h7"/>)")},
        {QStringLiteral("keyboard.badge.ellipsis"),
         QStringLiteral(R"(<rect x="2.5" y="8" width="16" height="11" rx="2"/><path d="M6 11.5h.01M9.5 )"
                        R"(11.5h.01M13 11.5h.01M7.5 15.5h7"/><path d="M16.5 4h.01M19 4h.01M21.5 4h.01"/>)")},
        {QStringLiteral("largecircle.fill.circle"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4.5" fill="#000"/>)")},
        {QStringLiteral("lightbulb"),
         QStringLiteral(R"(<path d="M9.5 17.5h5M10.5 21h3"/><path d="M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 )"
                        R"(2V17h5v-1.1c0-.8.4-1.5 1-2A6 6 0 0 0 12 3z"/>)")},
        {QStringLiteral("list.bullet.clipboard"),
         QStringLiteral(
             R"(<rect x="5" y="4.5" width="14" height="16.5" rx="2"/><path d="M9 4.5V3h6v1.5"/>)"
             R"(<path d="M8.5 10h.01M8.5 13.5h.01M8.5 17h.01M11.5 10h4.5M11.5 13.5h4.5M11.5 17h4.5"/>)")},
        {QStringLiteral("lock.shield.fill"),
         QStringLiteral(
             R"(<path d="M12 2.5l8 3v6c0 5-3.5 8.5-8 10-4.5-1.5-8-5-8-10v-6z" fill="#000"/>)"
             R"(<rect x="9" y="11" width="6" height="5" rx="1" stroke="#fff" stroke-width="1.5"/>)"
             R"(<path d="M10.3 11V9.5a1.7 1.7 0 0 1 3.4 0V11" stroke="#fff" stroke-width="1.5"/>)")},
        {QStringLiteral("mic.fill"),
         QStringLiteral(R"(<rect x="9" y="3" width="6" height="11" rx="3" fill="#000"/><path d="M5.5 11a6.5 )"
                        R"(6.5 0 0 0 13 0"/><path d="M12 17.5V21"/>)")},
        {QStringLiteral("minus.circle"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="9.5"/><path d="M7.5 12h9"/>)")},
        {QStringLiteral("number"),
         QStringLiteral(R"(<path d="M10 3.5 8 20.5M16 3.5l-2 17M4.5 9h16M3.5 15h16"/>)")},
        {QStringLiteral("person"),
         QStringLiteral(R"(<circle cx="12" cy="8" r="4"/><path d="M4.5 20.5a7.5 7.5 0 0 1 15 0"/>)")},
        {QStringLiteral("person.2"),
         QStringLiteral(R"(<circle cx="9" cy="8.5" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/><path )"
                        R"(d="M15.5 5.2a3.5 3.5 0 0 1 0 6.6M18 14.5a6.5 6.5 0 0 1 3.5 5.5"/>)")},
        {QStringLiteral("person.fill"),
         QStringLiteral(R"(<circle cx="12" cy="8" r="4" fill="#000"/><path d="M4.5 20.5a7.5 7.5 0 0 1 15 )"
                        R"(0z" fill="#000"/>)")},
        {QStringLiteral("person.text.rectangle"),
         QStringLiteral(R"(<rect x="2.5" y="4.5" width="19" height="15" rx="2.5"/><circle cx="8.5" )"
                        R"(cy="10.5" r="2.2"/><path d="M5 16.5a3.5 3.5 0 0 1 7 0"/><path d="M14.5 10h4M14.5 )"
                        R"(14h4"/>)")},
        {QStringLiteral("person.wave.2"),
         QStringLiteral(R"(<circle cx="12" cy="8" r="3.5"/><path d="M6 20.5a6 6 0 0 1 12 0"/><path d="M5 )"
                        R"(5.5a5 5 0 0 0 0 6M19 5.5a5 5 0 0 1 0 6"/>)")},
        {QStringLiteral("plus"), QStringLiteral(R"(<path d="M12 5v14M5 12h14"/>)")},
        {QStringLiteral("return"),
         QStringLiteral(R"(<path d="M19.5 5v6.5a2 2 0 0 1-2 2H5"/><path d="M9 9.5l-4 4 4 4"/>)")},
        {QStringLiteral("speaker.wave.2.fill"),
         QStringLiteral(R"(<path d="M3.5 9.5H7l5-4v13l-5-4H3.5z" fill="#000"/><path d="M15.5 9a4 4 0 0 1 0 )"
                        R"(6M18 6.5a7.5 7.5 0 0 1 0 11"/>)")},
        {QStringLiteral("square"), QStringLiteral(R"(<rect x="4" y="4" width="16" height="16" rx="3"/>)")},
        {QStringLiteral("square.and.pencil"),
         QStringLiteral(
             R"(<path d="M11 4.5H5.5A1.5 1.5 0 0 0 4 6v12.5A1.5 1.5 0 0 0 5.5 20H18a1.5 1.5 0 0 0 )"
             R"(1.5-1.5V13"/><path d="M17.5 3.5l3 3-8.5 8.5-4 1 1-4z"/>)")},
        {QStringLiteral("stop.fill"),
         QStringLiteral(R"(<rect x="5" y="5" width="14" height="14" rx="2.5" fill="#000" stroke="none"/>)")},
        {QStringLiteral("text.bubble"),
         QStringLiteral(
             R"(<path d="M4 4.5h16A1.5 1.5 0 0 1 21.5 6v10a1.5 1.5 0 0 1-1.5 1.5h-10l-4.5 )"
             R"(3.5v-3.5H4A1.5 1.5 0 0 1 2.5 16V6A1.5 1.5 0 0 1 4 4.5z"/><path d="M7 9.5h10M7 13h7"/>)")},
        {QStringLiteral("xmark"), QStringLiteral(R"(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)")},
        {QStringLiteral("wand.and.stars"),
         QStringLiteral(R"(<path d="M4 20 15 9M13.5 7.5l3 3"/><path d="M18 3v3M16.5 4.5h3M20 11v2.5M18.75 )"
                        R"(12.25h2.5M8 3.5V6M6.75 4.75h2.5"/>)")},
        {QStringLiteral("waveform.circle.fill"),
         QStringLiteral(R"(<circle cx="12" cy="12" r="10" fill="#000" stroke="none"/><path d="M7 10.5v3M9.5 )"
                        R"(8v8M12 6.5v11M14.5 8.5v7M17 10.5v3" stroke="#fff"/>)")},
    };
    // The table is built on the first call and handed out by reference, so looking up a name
    // copies no drawing.
    return table;
}

// The SVG text of a name: one of the drawings above, else a bundled icon of the home window.
QByteArray svgOf(const QString& name) {
    // Answers are kept by name, including the empty one for a name with neither drawing nor file.
    // A missing resource is thus looked for once and stays missing for the rest of the process.
    static QHash<QString, QByteArray> cache;
    if (const auto it = cache.constFind(name); it != cache.cend()) return *it;
    QByteArray svg;
    if (const auto it = drawings().constFind(name); it != drawings().cend()) {
        // The view box maps the grid to whatever square the renderer is given, so the stroke
        // scales with it: 1.8 at 24 pixels, 1.2 at 16. The root's "#000" is quoted like those in
        // the fragments, so paintSvg recolours it along with them.
        svg =
            QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                              "stroke=\"#000\" stroke-width=\"1.8\" stroke-linecap=\"round\" "
                              "stroke-linejoin=\"round\">") +
            it->toUtf8() + QByteArrayLiteral("</svg>");
    } else {
        // Reached only when the table lacks the name, so a drawing above wins over a bundled icon
        // of the same name.
        QFile file(QStringLiteral(":/home/icons/%1.svg").arg(name));
        // A file that cannot be opened leaves svg empty, which both paintSvg and draws take to
        // mean that there is no drawing.
        if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
    }
    cache.insert(name, svg);
    // Returned by value: paintSvg changes its copy, and the cached text keeps its "#000" for the
    // next ink.
    return svg;
}

// Returns false, with nothing painted and the painter unchanged, when the name has no SVG text or
// the text does not load; paint then draws its dot. On success the painter's opacity stays
// changed, so the caller must have saved the painter's state first, as paint does.
bool paintSvg(QPainter& p, const QRectF& r, const QString& name, const QColor& color) {
    // The colour is split in two: its opaque part goes into the SVG text, its alpha into the
    // painter's opacity further down. That way all degrees of translucency of one colour share a
    // renderer.
    QColor ink = color;
    ink.setAlpha(255);
    // One renderer per name and ink: views repaint their symbols often.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // An opaque red bell has the key "bell|#ff0000". Nothing is removed from the hash, so it grows
    // with each new pair of name and ink.
    const QString key = name + QLatin1Char('|') + ink.name();
    auto it = renderers.find(key);
    if (it == renderers.end()) {
        QByteArray svg = svgOf(name);
        // Stays null when there is no usable SVG, and the null is stored as well, so a failing
        // name is not parsed again at each repaint. The pointer is a shared one because QHash
        // copies its values.
        std::shared_ptr<QSvgRenderer> renderer;
        if (!svg.isEmpty()) {
            // The quotes are part of the search, so only a whole attribute value of "#000" is
            // replaced and the "#fff" marks stay white. For a red of 255, 59, 48 the new value is
            // "#ff3b30".
            svg.replace("\"#000\"", "\"" + ink.name().toLatin1() + "\"");
            renderer = std::make_shared<QSvgRenderer>(svg);
            if (!renderer->isValid()) renderer.reset();
        }
        it = renderers.insert(key, renderer);
    }
    if (!*it) return false;
    // Multiplied, not set, so that a painter which is already faded stays so: an opacity of 0.5
    // and an alpha of 0.4 give 0.2.
    p.setOpacity(p.opacity() * color.alphaF());
    // The largest square that fits, centred, since rendering into an oblong target would stretch
    // the drawing. A rect 30 wide and 20 high at the origin gets a square of 20 that starts at x
    // 5.
    const qreal s = std::min(r.width(), r.height());
    (*it)->render(&p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s));
    return true;
}

// Held in a function so that paint, which adds names, and missedNames, which reads them, share one
// set. Being a set, it holds a name once however often its dot is repainted.
QSet<QString>& missed() {
    static QSet<QString> names;
    return names;
}

// In a square of side 100 the lens spans 12 to 68, so its centre is at 40, its radius is 28 and
// its rim crosses the diagonal at about 59.8. The handle starts at 62, near enough for the round
// pen to close the gap, and ends at 90.
void paintMagnifier(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF lens(r.left() + s * 0.12, r.top() + s * 0.12, s * 0.56, s * 0.56);
    p.drawEllipse(lens);
    p.drawLine(QPointF(lens.right() - s * 0.06, lens.bottom() - s * 0.06),
               QPointF(r.left() + s * 0.9, r.top() + s * 0.9));
}

// The tick is placed from the circle's edges and centre, so both must change together. In a square
// of side 100 the circle spans 8 to 92 and the tick runs from (30, 51) through (44, 65) to (72,
// 34). The unfilled form relies on the empty brush that paint has set.
void paintCheckCircle(QPainter& p, const QRectF& r, const QColor& color, bool filled) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF circle(r.center().x() - s * 0.42, r.center().y() - s * 0.42, s * 0.84, s * 0.84);
    QPainterPath check;
    check.moveTo(circle.left() + s * 0.22, circle.center().y() + s * 0.01);
    check.lineTo(circle.left() + s * 0.36, circle.center().y() + s * 0.15);
    check.lineTo(circle.right() - s * 0.2, circle.center().y() - s * 0.16);
    if (filled) {
        p.setBrush(color);
        p.drawEllipse(circle);
        // Copying the current pen keeps its width and round ends; just the colour changes, so that
        // the tick stands out from the fill.
        QPen white = p.pen();
        white.setColor(Qt::white);
        p.setPen(white);
        // drawPath fills an open path as if it were closed. With the brush left on, a translucent
        // colour would show a denser triangle inside the tick.
        p.setBrush(Qt::NoBrush);
    } else {
        p.drawEllipse(circle);
    }
    p.drawPath(check);
}

// In a square of side 100 the page spans 14 to 86 across and 8 to 92 down. Its text lines lie at
// 32, 50 and 68.
void paintNote(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF page(r.center().x() - s * 0.36, r.center().y() - s * 0.42, s * 0.72, s * 0.84);
    p.drawRoundedRect(page, s * 0.1, s * 0.1);
    for (int i = 0; i < 3; ++i) {
        const qreal y = page.top() + s * (0.24 + i * 0.18);
        // The first two lines run from 28 to 72 in that square; the last stops at 56, like the
        // short end of a paragraph.
        p.drawLine(QPointF(page.left() + s * 0.14, y), QPointF(page.right() - s * (i == 2 ? 0.3 : 0.14), y));
    }
}

// The page sits a little low to leave room for the two rings: in a square of side 100 it spans 14
// to 90 down, with the header line at 36.
void paintCalendar(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF page(r.center().x() - s * 0.42, r.center().y() - s * 0.36, s * 0.84, s * 0.76);
    p.drawRoundedRect(page, s * 0.12, s * 0.12);
    p.drawLine(QPointF(page.left(), page.top() + s * 0.22), QPointF(page.right(), page.top() + s * 0.22));
    // The rings stand at 28 and 72 hundredths of the page's width and straddle its top edge, from
    // 6 to 20 in the same square.
    for (const qreal x : {0.28, 0.72})
        p.drawLine(QPointF(page.left() + page.width() * x, page.top() - s * 0.08),
                   QPointF(page.left() + page.width() * x, page.top() + s * 0.06));
}

} // namespace

// Names are matched exactly, case included, and the hand-written shapes are tried before any SVG.
// Everything set on the painter lies between save and restore, so callers get it back as they gave
// it.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A twelfth of the height, but at least 1.2 so that small symbols do not fade: 24 high gives
    // 2, while 12 high would give 1 and gets 1.2. This pen serves the hand-written shapes and the
    // dot; the SVG drawings bring their own stroke.
    QPen pen(color, std::max<qreal>(1.2, rect.height() / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("magnifyingglass")) {
        paintMagnifier(painter, rect);
    } else if (name == QLatin1String("checkmark.circle") || name == QLatin1String("checkmark.circle.fill")) {
        paintCheckCircle(painter, rect, color, name.endsWith(QLatin1String(".fill")));
    } else if (name == QLatin1String("note.text")) {
        paintNote(painter, rect);
    } else if (name == QLatin1String("calendar")) {
        paintCalendar(painter, rect);
    } else if (!paintSvg(painter, rect, name, color)) {
        // A name nothing draws: a dot keeps the layout, and the tests list the name.
        missed().insert(name);
        // The radius is a sixth of the height and the pen, still set, adds half its width: 4 and 1
        // for a rect 24 high.
        painter.setBrush(color);
        painter.drawEllipse(rect.center(), rect.height() / 6, rect.height() / 6);
    }
    // This also takes back the opacity that paintSvg multiplied in, which would otherwise fade
    // whatever the caller draws next.
    painter.restore();
}

bool draws(const QString& name) {
    // These are the names paint compares by hand. A shape added there must be added here too, or
    // draws denies it unless it also has an SVG.
    static const QStringList shapes{QStringLiteral("magnifyingglass"), QStringLiteral("checkmark.circle"),
                                    QStringLiteral("checkmark.circle.fill"), QStringLiteral("note.text"),
                                    QStringLiteral("calendar")};
    // Asking leaves the missed set alone, since only a painted dot counts. It does fill svgOf's
    // cache, so a later paint finds the text ready.
    return shapes.contains(name) || !svgOf(name).isEmpty();
}

QStringList missedNames() {
    // Copied into a list because a QSet has no dependable order; sorting makes the result the same
    // from run to run for the same names.
    QStringList names(missed().cbegin(), missed().cend());
    names.sort();
    return names;
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    // The size is in logical pixels and the store in device pixels: 16 at a ratio of 2 makes 32 by
    // 32.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Must come before the painter is opened, which takes its scale from the ratio; the symbol can
    // then be drawn in logical coordinates from 0 to size.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's pixels are undefined until filled, and the symbol covers just some of them.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size), name, color);
    return pm;
}

View::View(QString name, int size, QWidget* parent) : QWidget(parent), m_name(std::move(name)) {
    // Fixed in both directions, so a layout cannot stretch the symbol or squeeze it.
    setFixedSize(size, size);
}

void View::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is asked for at each paint and not stored, so a change in what secondary returns
    // shows at the next repaint.
    paint(p, rect(), m_name, ViewStyle::secondary(this));
}

} // namespace talvoren::Symbols
