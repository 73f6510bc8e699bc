#pragma once

#include <QString>
#include <QWidget>

namespace talvoren {

// An application's icon by bundle identifier, 18 × 18 points: the icon theme's icon named after
// the app's desktop-file id, else the generic "app" symbol.
class AppIconView : public QWidget {
public:
    explicit AppIconView(const QString& bundleID, QWidget* parent = nullptr);
    bool hasAppIcon() const { return !m_icon.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_icon;
};

} // namespace talvoren
