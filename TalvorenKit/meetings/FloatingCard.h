#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

namespace talvoren {

// A frameless window floating above the others at the top right of the screen that never takes
// the focus from the application in front (a call, an editor); its buttons still take clicks.
// Holds one content widget at a time. Main thread.
class FloatingCard final : public QWidget {
    Q_OBJECT
public:
    explicit FloatingCard(const QString& title);
    ~FloatingCard() override;

    // Replaces the content (the old one is deleted) and sizes the window to it.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Places the window `right` px from the right and `top` px below the top of the screen's
    // available area, or below another card still showing there, shows it without activating
    // it and fades it in. Nobody asked for it (a call that began, a meeting that is near): a
    // screen reader, which hears nothing of a window that takes no focus, is told `announcement`
    // as it appears.
    void present(int right, int top, int fadeMs, const QString& announcement = {});
    // Fades out and hides; nothing when hidden.
    void dismiss(int fadeMs);
    // Whether it is fading out.
    bool isLeaving() const;

protected:
    bool event(QEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QPropertyAnimation* m_fade = nullptr;
};

} // namespace talvoren
