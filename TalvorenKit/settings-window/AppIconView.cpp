#include "settings-window/AppIconView.h"

#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QIcon>
#include <QPainter>

namespace talvoren {

namespace {
constexpr int side = 18;
}

AppIconView::AppIconView(const QString& bundleID, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    if (!bundleID.isEmpty() && QIcon::hasThemeIcon(bundleID))
        m_icon = QIcon::fromTheme(bundleID).pixmap(QSize(side, side), devicePixelRatioF());
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_icon.isNull())
        p.drawPixmap(rect(), m_icon);
    else
        Symbols::paint(p, QRectF(rect()), QStringLiteral("app"), ViewStyle::secondary(this));
}

} // namespace talvoren
