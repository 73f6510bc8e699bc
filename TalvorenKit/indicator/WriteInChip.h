#pragma once

#include <QWidget>

#include <functional>

namespace talvoren {

// The clickable chip naming the language a dictation is written in. Clicking it runs the
// action; the root view reports its frame so the panel takes clicks only over it.
class WriteInChip : public QWidget {
    Q_OBJECT

public:
    WriteInChip(const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return m_label; }
    bool hovering() const { return m_hovering; }
    // Drawing scale (the user's size setting); the widget's size follows it.
    void setScale(double scale);
    // While it fades in or out.
    void setOpacity(double opacity);
    // The chip's size in points at scale 1.
    QSizeF naturalSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    std::function<void()> m_action;
    double m_opacity = 1;
    bool m_hovering = false;
    bool m_pressed = false;
    double m_scale = 1;
};

} // namespace talvoren
