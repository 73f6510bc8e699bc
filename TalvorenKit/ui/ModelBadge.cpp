/*
 * Draws the small pieces that stand beside text: a symbol with its label, a rounded pill with a
 * credit, and a turning ring. SymbolLabel bakes its colour into a pixmap and a child's palette, so
 * its symbol and colour setters and a palette change all end in restyle. The badge and the ring
 * store no colours and ask ViewStyle at each paint instead.
 */
#include "ui/ModelBadge.h"

#include "settings/ModelCredit.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace talvoren {

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_label(new QLabel(text, this)), m_symbol(symbol) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_label->setFont(font);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);
    restyle();
}

void SymbolLabel::setText(const QString& text) {
    m_label->setText(text);
}
QString SymbolLabel::text() const {
    return m_label->text();
}
void SymbolLabel::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    restyle();
}
void SymbolLabel::setColor(std::optional<QColor> color) {
    m_color = color;
    restyle();
}
void SymbolLabel::setPrimary(bool primary) {
    m_primary = primary;
    restyle();
}

void SymbolLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

// A colour of its own wins over m_primary, which wins over the secondary colour. The palette is
// set on the child label, not on this widget, so the PaletteChange it causes does not come back to
// changeEvent and loop.
void SymbolLabel::restyle() {
    // A colour of its own (red for late, green for done) is darkened or lightened until it reads.
    const QColor color = m_color ? ViewStyle::readable(this, *m_color)
                                 : (m_primary ? ViewStyle::primary(this) : ViewStyle::secondary(this));
    const int size = QFontMetrics(m_label->font()).height();
    // A hidden icon drops out of the row together with its spacing, so a text without a symbol
    // starts at the left edge.
    m_icon->setVisible(!m_symbol.isEmpty());
    m_icon->setPixmap(Symbols::pixmap(m_symbol, size, color, devicePixelRatioF()));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color);
    m_label->setPalette(palette);
}

// The separator depends on whether extra is present, not on what it holds: an empty string still
// adds it.
ModelBadge::ModelBadge(const QString& credit, const std::optional<QString>& extra, QWidget* parent)
    : QWidget(parent), m_text(extra ? credit + ModelCredit::separator + *extra : credit) {
    setFont(ViewStyle::caption());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(m_text);
}

QSize ModelBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 12 + 14, metrics.height() + 6};
}

void ModelBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ViewStyle::secondary(this, 0.3), 1));
    p.setBrush(ViewStyle::secondary(this, 0.08));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // With a font 14 high, sizeHint gives a height of 20, the icon is 12 and its top lies at (20 -
    // 12) / 2 = 4.
    const qreal icon = QFontMetrics(font()).height() - 2;
    Symbols::paint(p, QRectF(6, (height() - icon) / 2, icon, icon), QStringLiteral("sparkles"),
                   ViewStyle::secondary(this));
    p.setPen(ViewStyle::secondary(this));
    p.setFont(font());
    p.drawText(r.adjusted(6 + icon + 3, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

namespace {

// Three quarters of a ring turning while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        m_frames.setInterval(80);
        connect(&m_frames, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees at 80 ms make a turn in 960 ms.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_frames.start(); }
    void hideEvent(QHideEvent*) override { m_frames.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ViewStyle::secondary(this), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts sixteenths of a degree, anticlockwise when positive, so the minus sign
        // makes the ring turn clockwise.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_frames;
    int m_angle = 0;
};

} // namespace

QWidget* spinner(QWidget* parent) {
    return new Spinner(parent);
}

} // namespace talvoren
