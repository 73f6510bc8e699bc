#include "settings-window/AppIconView.h"

#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QIcon>
#include <QPainter>
#include <QPixmapCache>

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
    if (!m_icon.isNull()) {
        p.drawPixmap(rect(), m_icon);
        return;
    }
    // The stand-in symbol is the same in every history row: drawn once for each look, not at
    // every paint of every row.
    const QColor colour = ViewStyle::secondary(this);
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("appIcon/%1/%2").arg(colour.name(QColor::HexArgb)).arg(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = Symbols::pixmap(QStringLiteral("app"), side, colour, ratio);
        QPixmapCache::insert(key, drawn);
    }
    p.drawPixmap(rect(), drawn);
}

} // namespace talvoren
