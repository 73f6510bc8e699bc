/*
 * Builds the controls of the onboarding window and paints them by hand in fixed light colours.
 * Free functions supply fonts, colours, symbols, labels and layouts, and the widget classes are
 * put together from them. Button and Surface render their look into an image and copy bands of it
 * on partial repaints; whatever changes the look must make that image stale, and hiding frees it.
 * Mouse, keyboard and accessibility actions all end in the same click() or toggle(), which emits
 * the signal. The constructors of the controls install the accessibility factory that reports them
 * as buttons, check boxes or radio buttons.
 */
#include "onboarding/OnboardingKit.h"

#include "ui/Brand.h"
#include "ui/HomeKit.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

namespace talvoren::OnboardingKit {

// The final size is the rounded one, whatever size the serif font was made with: 12.6 asks for a
// serif at 12 and then sets 13. It is kept at 1 or more because Qt rejects a pixel size of zero or
// less.
QFont font(qreal pixelSize, QFont::Weight weight, bool serif, bool italic) {
    QFont f = serif ? ViewStyle::serif(int(pixelSize)) : QApplication::font();
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

// Scales the opacity the colour already has instead of replacing it: 0.5 applied to a half
// transparent colour gives 0.25, and a transparent colour stays transparent.
QColor alpha(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Each channel, alpha included, moves linearly, and amounts outside 0 to 1 are clamped to the
// ends. From black to white, 0.25 gives a grey of 0.25.
QColor mix(const QColor& from, const QColor& to, qreal amount) {
    const qreal t = std::clamp(amount, 0.0, 1.0);
    const auto at = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()),
                            at(from.blueF(), to.blueF()), at(from.alphaF(), to.alphaF()));
}

// The window always draws light, so its label colours are fixed rather than read from the palette.
QColor primary() {
    return QColor::fromRgbF(0.1f, 0.1f, 0.1f);
}
// Dark enough to read 4.5:1 anywhere on the backdrop, the heart of its mint glow included.
QColor secondary() {
    return QColor::fromRgbF(0, 0, 0, 0.66f);
}
QColor tertiary() {
    return QColor::fromRgbF(0, 0, 0, 0.26f);
}
QColor orange() {
    return QColor(0xFF, 0x95, 0x00);
}

void Label::paintEvent(QPaintEvent* event) {
    // Anything but plain text the label draws itself.
    if (!HomeKit::KeptLabelText::suits(*this)) {
        // The label may have held plain text before, so pixels kept from that time are dropped
        // here.
        m_drawn.release();
        QLabel::paintEvent(event);
        return;
    }
    m_drawn.paint(*this, event);
}

void Label::hideEvent(QHideEvent* event) {
    QLabel::hideEvent(event);
    m_drawn.release();
}

QLabel* label(const QString& text, const QFont& f, const QColor& color, bool wrap, QWidget* parent) {
    auto* l = new Label(text, parent);
    l->setFont(f);
    // Starts from the label's own palette so the other roles survive. Setting a role without a
    // group covers the disabled and inactive states too, so the colour does not change with them.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    // Just the exact tag <b> switches to rich text; anything else is set as plain, so other angle
    // brackets appear literally instead of being left to Qt's automatic detection. A caller with
    // different markup must set the format itself.
    l->setTextFormat(text.contains(QLatin1String("<b>")) ? Qt::RichText : Qt::PlainText);
    return l;
}

// Names are tried as shapes first, then as glyphs, and what remains goes to the home icons. The
// painter's state is saved and restored, so callers may go on with their own pen, brush and font.
void paintSymbol(QPainter& p, const QRectF& r, const QString& name, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The tick's corners are fractions of the box: at 14 by 14 they fall near (2.8, 7.3), (5.9,
    // 10.4) and (11.2, 3.9). The brush is cleared because drawPath would otherwise fill the open
    // path.
    const auto check = [&](const QRectF& box, const QColor& ink, qreal width) {
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
        tick.lineTo(box.left() + box.width() * 0.8, box.top() + box.height() * 0.28);
        p.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    };
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("arrow.right"), QStringLiteral("→")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("↳")},
        {QStringLiteral("keyboard"), QStringLiteral("⌨")},
        {QStringLiteral("keyboard.badge.ellipsis"), QStringLiteral("⌨")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("⚠")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("⚠")},
        {QStringLiteral("hand.point.left.fill"), QStringLiteral("☚")},
        {QStringLiteral("chevron.right"), QStringLiteral("›")},
        {QStringLiteral("chevron.down"), QStringLiteral("⌄")},
        {QStringLiteral("text.bubble"), QStringLiteral("❝")},
    };
    if (name == QLatin1String("checkmark")) {
        check(r, color, std::max(1.5, r.width() / 6));
    } else if (name == QLatin1String("checkmark.circle.fill") ||
               name == QLatin1String("checkmark.seal.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        // The tick gets a box inset by 12% on each side to stay clear of the disc's rim: 14 wide
        // becomes 10.64, with a stroke of 14 / 9, about 1.56.
        check(r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12),
              Qt::white, std::max(1.4, r.width() / 9));
    } else if (name == QLatin1String("circle")) {
        // At 14 the stroke is about 1.17 wide, so the inset of 1 leaves room for the half of it
        // that falls outside the ellipse.
        p.setPen(QPen(color, std::max(1.0, r.width() / 12)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    } else if (name == QLatin1String("largecircle.fill.circle")) {
        // The ring has the same geometry as "circle", so selecting a choice adds the dot without
        // moving the outline.
        p.setPen(QPen(color, std::max(1.0, r.width() / 12)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r.center(), r.width() * 0.24, r.height() * 0.24);
    } else if (name == QLatin1String("clock")) {
        p.setPen(QPen(color, std::max(1.0, r.width() / 10)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        p.drawLine(r.center(), QPointF(r.center().x(), r.top() + r.height() * 0.28));
        p.drawLine(r.center(), QPointF(r.left() + r.width() * 0.7, r.center().y()));
    } else if (glyphs.contains(name)) {
        QFont f = OnboardingKit::font(r.height() * 0.95);
        p.setFont(f);
        p.setPen(color);
        p.drawText(r, Qt::AlignCenter, glyphs.value(name));
    } else {
        const QString bundled = name == QLatin1String("mic.fill") ? QStringLiteral("mic") : name;
        HomeKit::paintIcon(p, r, bundled, color);
    }
    p.restore();
}

// The pixmap is allocated in device pixels but painted in logical ones: size 14 at a ratio of 2
// makes 28 by 28 pixels, and the drawing code still sees 14. The ratio is the application's, since
// no widget is at hand to ask.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it must be cleared before a symbol that leaves gaps
    // is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, QRectF(0, 0, size, size), name, color);
    return pixmap;
}

QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(symbolPixmap(name, size, color));
    l->setFixedSize(size, size);
    return l;
}

QWidget* symbolLabel(const QString& symbolName, const QString& text, const QFont& f, const QColor& color,
                     bool wrap) {
    auto* w = new QWidget;
    auto* r = row(w, 6);
    // The symbol follows the line height of the text. When the text wraps it is aligned to the
    // top, so it stays beside the first line instead of the middle of the block.
    const int size = QFontMetrics(f).height() - 2;
    r->addWidget(symbol(symbolName, size, color), 0, wrap ? Qt::AlignTop : Qt::AlignVCenter);
    r->addWidget(label(text, f, color, wrap), 1);
    return w;
}

// The layout installs itself on the owner, which then owns it. The owner must not have a layout
// yet, as Qt refuses a second one.
QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins) {
    auto* l = new QVBoxLayout(owner);
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

QHBoxLayout* row(QWidget* owner, int spacing, const QMargins& margins) {
    auto* l = new QHBoxLayout(owner);
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

// --- What assistive technologies read ---

namespace {

// A button, chip or switch of the steps is a push button or a check box on the accessibility bus,
// with its press action.
class ControlAccessible final : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // Asked each time: a chip is told it is a choice after the bus may have met it.
    QAccessible::Role role() const override {
        // This tests whether the chip has a choice at all, not whether it is chosen: an unchosen
        // choice still holds a value, false, and must keep its role.
        if (const auto* chip = qobject_cast<const Chip*>(widget()); chip && chip->chosen())
            return chip->isExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessibleWidget::role();
    }
    // The action follows the current role: check boxes offer toggle, while buttons and radio
    // buttons offer press. doAction() accepts nothing but the name offered here.
    QStringList actionNames() const override {
        return {role() == QAccessible::CheckBox ? toggleAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        if (auto* button = qobject_cast<Button*>(widget()))
            button->click();
        else if (auto* toggle = qobject_cast<Toggle*>(widget()))
            toggle->toggle();
        else if (auto* chip = qobject_cast<Chip*>(widget()))
            chip->click();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* toggle = qobject_cast<const Toggle*>(widget())) {
            s.checkable = true;
            s.checked = toggle->isOn();
        }
        if (const auto* chip = qobject_cast<const Chip*>(widget()); chip && chip->chosen()) {
            s.checkable = true;
            s.checked = *chip->chosen();
        }
        return s;
    }
};

// Returning null leaves an object to Qt's other factories. An object that is no widget fails the
// casts below as well, so a null widget never reaches the constructor. Chips start as buttons
// here, and role() refines that later.
QAccessibleInterface* controlAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (qobject_cast<Toggle*>(object)) return new ControlAccessible(widget, QAccessible::CheckBox);
    if (qobject_cast<Button*>(object) || qobject_cast<Chip*>(object))
        return new ControlAccessible(widget, QAccessible::Button);
    return nullptr;
}

void registerAccessible() {
    // A static initialiser runs once, so each control can call this from its constructor without
    // installing the factory again.
    static const bool registered = [] {
        QAccessible::installFactory(controlAccessible);
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

// --- Button ---

Button::Button(const QString& text, Style style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
    registerAccessible();
}

void Button::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    // The size policy is fixed, so the width comes from sizeHint(), and the layout has to be told
    // that the text changed it.
    updateGeometry();
    update();
}

// The enabled check sits here because assistive technologies call this directly, without passing
// through Qt's input handling for disabled widgets.
void Button::click() {
    if (isEnabled()) Q_EMIT clicked();
}

QSize Button::sizeHint() const {
    // The qualified name is needed, as QWidget::font() hides the kit's function inside a member.
    // The weight must match the one in paintLook(), or the text would be measured narrower than it
    // is drawn. A text 60 wide gives an 88 by 30 button, or 64 wide as a link.
    const QFontMetrics metrics(
        OnboardingKit::font(13, m_style == Style::prominent ? QFont::DemiBold : QFont::Normal));
    const int w = metrics.horizontalAdvance(m_text);
    if (m_style == Style::link || m_style == Style::borderless) return {w + 4, metrics.height() + 6};
    return {w + 28, 30};
}

void Button::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal ratio = HomeKit::deviceRatio(p);
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The image is redrawn when its size, screen ratio, text or enabled state differs from what it
    // shows. A new input to paintLook() has to be compared here too, or the button would keep its
    // old look.
    if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != ratio || m_drawnText != m_text ||
        m_drawnEnabled != isEnabled()) {
        m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        // This painter ends with the block, so the image is finished before it is copied to the
        // widget below.
        QPainter layer(&m_drawn);
        paintLook(layer);
        m_drawnText = m_text;
        m_drawnEnabled = isEnabled();
    }
    HomeKit::drawImageIn(p, m_drawn, event->region());
}

void Button::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_drawn = QImage();
}

void Button::paintLook(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // The half pixel inset centres the 1 px border on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor text;
    switch (m_style) {
    case Style::prominent: {
        QPainterPath path;
        path.addRoundedRect(r, 7, 7);
        p.fillPath(path, enabled ? Brand::mintFill() : QColor::fromRgbF(0, 0, 0, 0.08f));
        text = enabled ? QColor(Qt::white) : tertiary();
        break;
    }
    case Style::standard: {
        QPainterPath path;
        path.addRoundedRect(r, 7, 7);
        p.fillPath(path, Qt::white);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.14f), 1));
        p.drawPath(path);
        text = enabled ? primary() : tertiary();
        break;
    }
    case Style::borderless:
        text = enabled ? secondary() : tertiary();
        break;
    case Style::link:
        text = enabled ? Brand::mintText(false) : tertiary();
        break;
    }
    p.setFont(OnboardingKit::font(13, m_style == Style::prominent ? QFont::DemiBold : QFont::Normal));
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    // The release has to fall inside the button, so dragging off it before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (pressesControl(event, true)) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Button::changeEvent(QEvent* event) {
    // The repaint finds that the enabled state no longer matches the kept image and draws it anew.
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

// --- Surface ---

void Surface::setLook(const QColor& fill, const QColor& stroke, qreal radius, qreal shadowOpacity,
                      qreal shadowOffset) {
    m_fill = fill;
    m_stroke = stroke;
    m_radius = radius;
    m_shadowOpacity = shadowOpacity;
    m_shadowOffset = shadowOffset;
    // paintEvent() compares only size and ratio, so a new look has to drop the kept image here or
    // partial repaints would go on showing the old one.
    m_drawn = QImage();
    update();
}

void Surface::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // A full repaint draws straight to the widget and keeps nothing, which spares an image for
    // each frame while the look or size changes. The image is made at the first partial repaint
    // after that.
    if (event->region() == QRegion(rect())) {
        m_drawn = QImage();
        paintLook(p);
        return;
    }
    const qreal ratio = HomeKit::deviceRatio(p);
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != ratio) {
        m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        m_drawn.fill(Qt::transparent);
        QPainter layer(&m_drawn);
        paintLook(layer);
    }
    HomeKit::drawImageIn(p, m_drawn, event->region());
}

void Surface::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_drawn = QImage();
}

void Surface::paintLook(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The room for the shadow stays while the shadow fades, so the surface keeps its size.
    r.adjust(0, 0, 0, -m_shadowOffset);
    // A negative radius makes a capsule: a widget 30 high without shadow offset leaves 29 after
    // the inset, so the radius is 14.5.
    const qreal radius = m_radius < 0 ? r.height() / 2 : m_radius;
    // The shadow is the same shape moved down, painted first so the fill lies over it. With a
    // height of 50 and an offset of 2, the surface spans 0.5 to 47.5 and the shadow 2.5 to 49.5.
    if (m_shadowOpacity > 0) {
        QPainterPath shadow;
        shadow.addRoundedRect(r.translated(0, m_shadowOffset), radius, radius);
        p.fillPath(shadow, QColor::fromRgbF(0, 0, 0, float(m_shadowOpacity)));
    }
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, m_fill);
    if (m_stroke.alpha() > 0) {
        p.setPen(QPen(m_stroke, 1));
        p.drawPath(path);
    }
}

// --- Chip ---

bool pressesControl(const QKeyEvent* event, bool byReturn) {
    // The keypad modifier is masked out because the keypad's Enter carries it. Auto-repeat is
    // refused so that holding a key presses once. Shift+Space, for one, does not count.
    const int key = event->key();
    return (key == Qt::Key_Space || (byReturn && (key == Qt::Key_Return || key == Qt::Key_Enter))) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat();
}

Chip::Chip(QWidget* parent) : Surface(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    registerAccessible();
}

void Chip::keyPressEvent(QKeyEvent* event) {
    if (pressesControl(event, false)) {
        click();
        return;
    }
    // Return is not taken by a chip; the base class ignores the event, which lets it travel on to
    // the parent.
    Surface::keyPressEvent(event);
}

void Chip::click() {
    Q_EMIT clicked();
}

// Just records what assistive technologies are told. The visible look is set apart from this with
// setLook() and the symbol inside, so callers keep the two in step.
void Chip::setChoice(bool chosen, bool exclusive) {
    m_chosen = chosen;
    m_exclusive = exclusive;
}

void Chip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

// --- Toggle ---

Toggle::Toggle(const QString& title, const QString& detail, QWidget* parent)
    : Surface(parent), m_title(title) {
    setLook(alpha(Qt::white, 0.85), Qt::transparent, 12);
    // The right margin keeps the texts off the switch painted there: a 12 gap, the 38 wide track
    // and 12 to the edge. It has to change together with the track in paintEvent().
    auto* r = row(this, 12, {12, 12, 12 + 50, 12});
    auto* texts = new QWidget;
    auto* c = column(texts, 1);
    c->addWidget(label(title, OnboardingKit::font(13, QFont::DemiBold), primary()));
    c->addWidget(label(detail, OnboardingKit::font(12), secondary(), true));
    r->addWidget(texts, 1);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    registerAccessible();
}

void Toggle::keyPressEvent(QKeyEvent* event) {
    if (pressesControl(event, false)) {
        toggle();
        return;
    }
    Surface::keyPressEvent(event);
}

// Sets the state without emitting, so code can mirror a setting into the switch without it
// reporting back; toggled() comes from toggle() alone.
void Toggle::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    update();
}

void Toggle::toggle() {
    setOn(!m_on);
    Q_EMIT toggled(m_on);
}

void Toggle::paintEvent(QPaintEvent* event) {
    // The base paints first, and its painter has ended by the time it returns, as a widget allows
    // one active painter at a time. The switch stays out of the kept image, so setOn() needs no
    // more than update().
    Surface::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a widget 300 by 50 the track spans x 250 to 288 and y 14 to 36. The 18 wide knob then
    // starts at 252 when off and 268 when on, 2 from the track's end either way.
    const QRectF track(width() - 12 - 38, (height() - 22) / 2.0, 38, 22);
    QPainterPath path;
    path.addRoundedRect(track, 11, 11);
    p.fillPath(path, m_on ? Brand::mint() : QColor::fromRgbF(0, 0, 0, 0.12f));
    const QRectF knob(m_on ? track.right() - 20 : track.left() + 2, track.top() + 2, 18, 18);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.1f), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

void Toggle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

} // namespace talvoren::OnboardingKit
