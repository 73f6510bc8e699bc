#include "ui/ViewStyle.h"

#include "platform/WindowColormaps.h"
#include "ui/AccessibleRoles.h"
#include "ui/FocusKeeper.h"
#include "ui/FocusRing.h"
#include "ui/HomeKit.h"
#include "ui/Talv.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWidget>

namespace talvoren::ViewStyle {

namespace {

QFont sized(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QPalette paletteOf(const QWidget* widget) {
    return widget ? widget->palette() : QApplication::palette();
}

// Controls whose value a turn of the wheel changes.
bool turnsWithWheel(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget));
}

bool darkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

// A checkable button of an exclusive group is a segment of a segmented picker.
bool isSegment(const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button && button->isCheckable() && button->group() && button->group()->exclusive();
}

// The platform's style with the marks that must read in both appearances: the chosen segment of a
// segmented picker filled with the accent colour, and check boxes outlined on dark backgrounds.
class SharedStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_IndicatorCheckBox && darkPalette(option->palette)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(withAlpha(option->palette.color(QPalette::WindowText), 0.6), 1));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        // A scroll bar's groove and handle are gradients a few pixels wide and a page tall: drawn
        // whole, Qt hands each to its worker threads, which costs more than drawing them.
        if (control == CC_ScrollBar) {
            HomeKit::paintStripImages(*painter, option->rect, [&](QPainter& strip) {
                QProxyStyle::drawComplexControl(control, option, &strip, widget);
            });
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !(option->state & State_On) || !isSegment(widget)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor fill = option->palette.color(QPalette::Highlight);
        if (!(option->state & State_Enabled)) fill = withAlpha(fill, 0.45);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 5, 5);
        painter->setPen(option->palette.color(QPalette::HighlightedText));
        painter->setFont(widget->font());
        const int inset = pixelMetric(PM_ButtonMargin, option, widget) / 2;
        painter->drawText(option->rect.adjusted(inset, 0, -inset, 0), Qt::AlignCenter | Qt::TextShowMnemonic,
                          button->text);
        painter->restore();
    }
};

// What every widget of the app gets, whoever built it.
class SharedLook final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            polish(widget);
            break;
        case QEvent::Wheel:
            if (turnsWithWheel(widget) && !widget->hasFocus()) {
                // Scrolling a page over a control scrolls the page; the control turns only once
                // the user has put the focus on it.
                for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
                    if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
                        QCoreApplication::sendEvent(area->viewport(), event);
                        break;
                    }
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void polish(QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Text is shown as written unless a view asks for rich text: names and titles come
            // from outside, and tags in them must not style or link anything.
            if (label->textFormat() == Qt::AutoText) label->setTextFormat(Qt::PlainText);
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            menu->setToolTipsVisible(true);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A button drawn as a symbol or swatch is read out by its tooltip.
            if (button->text().isEmpty() && button->accessibleName().isEmpty() &&
                !button->toolTip().isEmpty())
                button->setAccessibleName(button->toolTip());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            // Tab moves on, as in every other field: no text typed here wants a tab character,
            // and a keyboard user would otherwise be stuck in the box.
            plain->setTabChangesFocus(true);
        } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
            rich->setTabChangesFocus(true);
        } else if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            // A page that scrolls is no Tab stop of its own, nameless to a screen reader and
            // ringed round the whole pane: Tab goes to the controls in it, which it scrolls into view.
            area->setFocusPolicy(Qt::NoFocus);
        } else if (turnsWithWheel(widget) && widget->focusPolicy() == Qt::WheelFocus) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
    }
};

} // namespace

void install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    static QPointer<QApplication> installedOn;
    if (installedOn == app) return;
    installedOn = app;
    app->installEventFilter(new SharedLook(app));
    WindowColormaps::shareScreenColormap();
    FocusRing::install();
    FocusKeeper::install();
    AccessibleRoles::install();
    if (!dynamic_cast<SharedStyle*>(QApplication::style()))
        QApplication::setStyle(new SharedStyle(QStyleFactory::create(QApplication::style()->name())));
}

QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QFont body() {
    return sized(13);
}
QFont caption() {
    return sized(10);
}
QFont callout() {
    return sized(12);
}
QFont headline() {
    return sized(13, QFont::DemiBold);
}
QFont title3() {
    return sized(15);
}
QFont title2() {
    return sized(17);
}

QFont serif(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    return font;
}

QFont monospacedCaption() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QColor primary(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::WindowText);
}
QColor secondary(const QWidget* widget, qreal opacity) {
    // Text at full opacity reads 4.5:1 on the window and on the faint cards laid on it.
    return withAlpha(primary(widget), secondaryStrength * opacity);
}
QColor tertiary(const QWidget* widget) {
    return withAlpha(primary(widget), 0.3);
}
QColor accent(const QWidget* widget) {
    return paletteOf(widget).color(QPalette::Highlight);
}
QColor accentInk(const QWidget* widget) {
    return readable(widget, paletteOf(widget).color(QPalette::Highlight));
}
QColor buttonInk(const QWidget* button, const QColor& hue) {
    const QPalette palette = paletteOf(button);
    const QColor face = palette.color(QPalette::Button);
    // The face's shade nearest the ink: its darkest for dark ink, its lightest for light ink.
    return Talv::inkOn(Talv::isDark(palette) ? face.lighter(130) : face.darker(110), hue);
}
QColor readable(const QWidget* widget, const QColor& hue) {
    const QPalette palette = paletteOf(widget);
    return Talv::inkOn(
        Talv::over(palette.color(QPalette::Window), Talv::isDark(palette) ? Qt::black : Qt::white), hue);
}
QColor green() {
    return QColor(0x34, 0xC7, 0x59);
}
QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}
QColor redInk(const QColor& ground) {
    return Talv::inkOn(ground, red());
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, withAlpha(primary(parent), 0.12));
    line->setPalette(p);
    return line;
}

void closeOnEscape(QWidget* window) {
    auto* escape = new QAction(window);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(escape, &QAction::triggered, window, &QWidget::close);
    window->addAction(escape);
}

void setSecondary(QWidget* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, secondary(label));
    p.setColor(QPalette::Text, secondary(label));
    // A button draws its title in the button text colour.
    p.setColor(QPalette::ButtonText, secondary(label));
    label->setPalette(p);
}

} // namespace talvoren::ViewStyle
