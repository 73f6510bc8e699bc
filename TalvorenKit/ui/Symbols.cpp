#include "ui/Symbols.h"

#include "ui/ViewStyle.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace talvoren::Symbols {

namespace {

const QHash<QString, QString>& glyphs() {
    static const QHash<QString, QString> table{
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("\u2398")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("\u2750")},
        {QStringLiteral("record.circle"), QStringLiteral("\u25C9")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("\u263A")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("\u270E")},
        {QStringLiteral("waveform"), QStringLiteral("\u223F")},
        {QStringLiteral("chart.bar"), QStringLiteral("\u2587")},
        {QStringLiteral("captions.bubble"), QStringLiteral("\u2637")},
        {QStringLiteral("graduationcap"), QStringLiteral("\u272A")},
        {QStringLiteral("paintpalette"), QStringLiteral("\u2740")},
        {QStringLiteral("envelope"), QStringLiteral("\u2709")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("\u21E9")},
        {QStringLiteral("list.bullet.clipboard"), QStringLiteral("\u2630")},
        {QStringLiteral("circle.lefthalf.filled"), QStringLiteral("\u25D0")},
        {QStringLiteral("gearshape"), QStringLiteral("\u2699")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("\u26A0")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
        {QStringLiteral("return"), QStringLiteral("\u21B5")},
        {QStringLiteral("xmark"), QStringLiteral("\u2715")},
        {QStringLiteral("circle"), QStringLiteral("\u25CB")},
        {QStringLiteral("waveform.and.mic"), QStringLiteral("\u223F")},
        {QStringLiteral("sparkles"), QStringLiteral("\u2726")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("\u2727")},
        {QStringLiteral("square"), QStringLiteral("\u2610")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("\u2611")},
        {QStringLiteral("checklist"), QStringLiteral("\u2611")},
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("\u229E")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("\u2197")},
        {QStringLiteral("trash"), QStringLiteral("\u2715")},
        {QStringLiteral("minus.circle"), QStringLiteral("\u2296")},
        {QStringLiteral("plus"), QStringLiteral("+")},
        {QStringLiteral("app"), QStringLiteral("\u25A2")},
        {QStringLiteral("person.wave.2"), QStringLiteral("\u263A")},
    };
    return table;
}

void paintMagnifier(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF lens(r.left() + s * 0.12, r.top() + s * 0.12, s * 0.56, s * 0.56);
    p.drawEllipse(lens);
    p.drawLine(QPointF(lens.right() - s * 0.06, lens.bottom() - s * 0.06),
               QPointF(r.left() + s * 0.9, r.top() + s * 0.9));
}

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
        QPen white = p.pen();
        white.setColor(Qt::white);
        p.setPen(white);
        p.setBrush(Qt::NoBrush);
    } else {
        p.drawEllipse(circle);
    }
    p.drawPath(check);
}

void paintNote(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF page(r.center().x() - s * 0.36, r.center().y() - s * 0.42, s * 0.72, s * 0.84);
    p.drawRoundedRect(page, s * 0.1, s * 0.1);
    for (int i = 0; i < 3; ++i) {
        const qreal y = page.top() + s * (0.24 + i * 0.18);
        p.drawLine(QPointF(page.left() + s * 0.14, y), QPointF(page.right() - s * (i == 2 ? 0.3 : 0.14), y));
    }
}

void paintCalendar(QPainter& p, const QRectF& r) {
    const qreal s = std::min(r.width(), r.height());
    const QRectF page(r.center().x() - s * 0.42, r.center().y() - s * 0.36, s * 0.84, s * 0.76);
    p.drawRoundedRect(page, s * 0.12, s * 0.12);
    p.drawLine(QPointF(page.left(), page.top() + s * 0.22), QPointF(page.right(), page.top() + s * 0.22));
    for (const qreal x : {0.28, 0.72})
        p.drawLine(QPointF(page.left() + page.width() * x, page.top() - s * 0.08),
                   QPointF(page.left() + page.width() * x, page.top() + s * 0.06));
}

} // namespace

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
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
    } else if (const auto it = glyphs().constFind(name); it != glyphs().cend()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(int(rect.height() * 0.9));
        painter.setFont(font);
        painter.drawText(rect, Qt::AlignCenter, *it);
    } else {
        painter.setBrush(color);
        painter.drawEllipse(rect.center(), rect.height() / 6, rect.height() / 6);
    }
    painter.restore();
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size), name, color);
    return pm;
}

View::View(QString name, int size, QWidget* parent) : QWidget(parent), m_name(std::move(name)) {
    setFixedSize(size, size);
}

void View::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), m_name, ViewStyle::secondary(this));
}

} // namespace talvoren::Symbols
