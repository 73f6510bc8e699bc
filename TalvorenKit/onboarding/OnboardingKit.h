#pragma once

#include "ui/HomeKit.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QKeyEvent;
class QPainter;
class QHBoxLayout;
class QVBoxLayout;

namespace talvoren {

// The small drawing kit of the onboarding window: its fonts, rounded surfaces, labels and the
// prominent and plain buttons. Everything here draws for the window's light look.
namespace OnboardingKit {

QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal, bool serif = false, bool italic = false);
QColor alpha(QColor color, qreal opacity);
// The colour `amount` (0 to 1) of the way from `from` to `to`.
QColor mix(const QColor& from, const QColor& to, qreal amount);
QColor primary();
// Text that says less than the primary, at 4.5:1 on the backdrop.
QColor secondary();
// Only for what is no text (arrows, the ink of a disabled control).
QColor tertiary();
QColor orange();

// A label that keeps its plain text as drawn: the waves behind the window's lower part repaint
// thin bands of it many times a second, and laying the text out again each time costs more than
// copying its pixels. Rich text, frames and style sheets are drawn as any label draws them.
class Label final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    HomeKit::KeptLabelText m_drawn;
};

// A label in one font and colour; wraps when `wrap` is set. Rich text (bold) when the text holds <b>.
QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap = false,
              QWidget* parent = nullptr);
// Draws a symbol of the steps into `rect`: a few are drawn as shapes or glyphs here, the rest come
// from the home window's icons.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
QPixmap symbolPixmap(const QString& name, int size, const QColor& color);
// A label showing a symbol at `size`, in `color`.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent = nullptr);
// A symbol followed by a text.
QWidget* symbolLabel(const QString& symbolName, const QString& text, const QFont& font, const QColor& color,
                     bool wrap = false);

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {});
QHBoxLayout* row(QWidget* owner, int spacing, const QMargins& margins = {});

// A push button in the window's prominent (mint-filled) or default style.
class Button final : public QWidget {
    Q_OBJECT
public:
    enum class Style { prominent, standard, borderless, link };
    Button(const QString& text, Style style, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    Style style() const { return m_style; }
    // Runs the click, as a mouse release over the button does; nothing while disabled.
    void click();
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintLook(QPainter& p) const;

    QString m_text;
    Style m_style;
    // The button as last drawn, with its text and state: the waves behind the footer repaint
    // bands of it many times a second. Let go when hidden.
    QImage m_drawn;
    QString m_drawnText;
    bool m_drawnEnabled = false;
};

// A widget painted as a rounded rectangle (or capsule when radius < 0) with a fill, an inner
// stroke and an optional soft shadow below.
class Surface : public QWidget {
public:
    explicit Surface(QWidget* parent = nullptr) : QWidget(parent) {}
    void setLook(const QColor& fill, const QColor& stroke, qreal radius, qreal shadowOpacity = 0,
                 qreal shadowOffset = 0);
    QColor fill() const { return m_fill; }
    QColor stroke() const { return m_stroke; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintLook(QPainter& p) const;

    QColor m_fill = Qt::transparent;
    QColor m_stroke = Qt::transparent;
    qreal m_radius = 0;
    qreal m_shadowOpacity = 0;
    qreal m_shadowOffset = 0;
    // The look as last drawn, for the thin bands the waves behind repaint; let go when hidden.
    QImage m_drawn;
};

// Whether `event` presses a focused control: Space, or Return and Enter when `byReturn` (a button;
// on a chip or switch Return goes on to the step's main button), without modifiers. The controls
// take the focus by Tab only, so a click leaves it on the main button.
bool pressesControl(const QKeyEvent* event, bool byReturn);

// A surface that runs `onClick` when clicked or pressed from the keyboard (chips and choice rows).
class Chip : public Surface {
    Q_OBJECT
public:
    explicit Chip(QWidget* parent = nullptr);
    void click();
    // A chip that is one of a set of choices, chosen or not: one of several that may be on
    // (`exclusive` false) or the one of its set. Told to assistive technologies.
    void setChoice(bool chosen, bool exclusive);
    std::optional<bool> chosen() const { return m_chosen; }
    bool isExclusive() const { return m_exclusive; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<bool> m_chosen;
    bool m_exclusive = false;
};

// A switch in the window's mint tint, with a title over a detail line.
class Toggle final : public Surface {
    Q_OBJECT
public:
    Toggle(const QString& title, const QString& detail, QWidget* parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QString title() const { return m_title; }
    void toggle();

Q_SIGNALS:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_title;
    bool m_on = false;
};

} // namespace OnboardingKit
} // namespace talvoren
