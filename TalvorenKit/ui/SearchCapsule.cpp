/*
 * Lays out an icon and a frameless field in one row over a capsule the widget paints itself; the
 * size is kept because painting picks the fill's opacity from it.
 */
#include "ui/SearchCapsule.h"

#include "ui/HomeKit.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace talvoren {

SearchCapsule::SearchCapsule(const QString& placeholder, Size size, QWidget* parent)
    : QWidget(parent), m_size(size) {
    const bool large = size == Size::large;
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(large ? 16 : 12, large ? 12 : 8, large ? 16 : 12, large ? 12 : 8);
    m_row->setSpacing(large ? 10 : 8);
    m_row->addWidget(new HomeIcon(QStringLiteral("magnifyingglass"), large ? 16 : 14, Talv::muted, this));
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    if (large) m_field->setFont(ViewStyle::title3());
    m_field->setPlaceholderText(placeholder);
    // A placeholder goes once something is typed; the name stays.
    m_field->setAccessibleName(tr("Search"));
    // Lets the painted capsule show through the field.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_row->addWidget(m_field, 1);
}

void SearchCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Talv::surface.on(this, m_size == Size::large ? 0.92 : 0.7));
    p.setPen(QPen(Talv::line.on(this), 1));
    // Half a pixel in on each side keeps the 1-wide outline, centred on its path, inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // At 40 high, r is 39 high and the radius 19.5, which makes each end a half circle.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace talvoren
