/*
 * A widget that records one keyboard shortcut. start suspends the global hotkeys and puts a filter
 * on the whole application; eventFilter turns each key press into a key code, modifier bits and
 * characters, and handleKey clears, cancels, refuses or accepts. stop undoes what start did and
 * also runs when the widget is hidden or destroyed, so the hotkeys do not stay suspended. What is
 * shown is derived in refresh from the recording flag, the combo and the error, so code that
 * changes one of these calls it afterwards.
 */
#include "dictation/ShortcutRecorder.h"

#include "dictation/HotkeyMonitor.h"
#include "platform/KeyboardTap.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <X11/keysym.h>

namespace talvoren {

namespace {

// Maps Qt's modifiers to the KeyCombo bits: Alt becomes option and Meta becomes command. Others,
// such as the keypad flag, are dropped.
quint64 modifierBits(Qt::KeyboardModifiers mods) {
    quint64 bits = 0;
    if (mods & Qt::ShiftModifier) bits |= KeyCombo::shift;
    if (mods & Qt::ControlModifier) bits |= KeyCombo::control;
    if (mods & Qt::AltModifier) bits |= KeyCombo::option;
    if (mods & Qt::MetaModifier) bits |= KeyCombo::command;
    return bits;
}

// Without an X keysym (other platforms, synthetic events) the Qt key names the keysym.
std::optional<quint32> keysymOf(int key) {
    // Must come before the printable range, which also holds these values: Qt::Key_C is 0x43, the
    // code of the capital, and becomes XK_c, 0x63.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z)) return quint32(XK_a + (key - Qt::Key_A));
    if (key >= 0x20 && key <= 0x7e) return quint32(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return quint32(XK_F1 + (key - Qt::Key_F1));
    // Backtab is what Qt reports for Shift+Tab; it maps to the plain Tab key, and Shift is carried
    // by the modifiers.
    static const QList<std::pair<int, quint32>> named{
        {Qt::Key_Escape, XK_Escape},       {Qt::Key_Tab, XK_Tab},       {Qt::Key_Backtab, XK_Tab},
        {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Delete, XK_Delete},       {Qt::Key_Home, XK_Home},     {Qt::Key_End, XK_End},
        {Qt::Key_PageUp, XK_Prior},        {Qt::Key_PageDown, XK_Next}, {Qt::Key_Left, XK_Left},
        {Qt::Key_Right, XK_Right},         {Qt::Key_Up, XK_Up},         {Qt::Key_Down, XK_Down},
        {Qt::Key_Insert, XK_Insert}};
    for (const auto& [qt, sym] : named)
        if (qt == key) return sym;
    return std::nullopt;
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// A filled circle with a cross, drawn in the given colour.
QIcon clearIcon(const QColor& colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    // Clear mode erases instead of painting, so the cross is cut out of the circle and the
    // background shows through it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::transparent, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    return QIcon(pixmap);
}

} // namespace

ShortcutRecorder::ShortcutRecorder(const std::optional<KeyCombo>& combo, bool allowBare, Taken taken,
                                   QWidget* parent)
    : QWidget(parent), m_combo(combo), m_allowBare(allowBare), m_taken(std::move(taken)) {
    // A replaceable member; handleKey checks it before the call, so it may also be empty.
    beep = [] { QApplication::beep(); };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_errorLabel = new QLabel(this);
    QFont caption = m_errorLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_errorLabel->setFont(caption);
    m_errorLabel->setWordWrap(false);
    m_button = new QPushButton(this);
    m_button->setMinimumWidth(110);
    // Reached by Tab; a click leaves the focus where it was. While recording, keys go to the
    // recorder's filter before any button sees them.
    m_button->setFocusPolicy(Qt::TabFocus);
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear"));
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_errorLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    // One button does both: a click while recording cancels and leaves the combo as it was.
    connect(m_button, &QPushButton::clicked, this, [this] { m_recording ? stop() : start(); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_error.reset();
        assign(std::nullopt);
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // The filter and the suspension belong to the application, so they must be undone before this
    // object goes.
    stop();
}

// Sets the shown combo from outside without emitting comboChanged, unlike assign, so a listener
// that writes the value back causes no loop.
void ShortcutRecorder::setCombo(const std::optional<KeyCombo>& combo) {
    m_combo = combo;
    refresh();
}

void ShortcutRecorder::assign(const std::optional<KeyCombo>& combo) {
    m_combo = combo;
    refresh();
    Q_EMIT comboChanged(combo);
}

void ShortcutRecorder::start() {
    m_error.reset();
    m_recording = true;
    // Otherwise pressing a combination that is already in use would trigger its action instead of
    // being recorded.
    HotkeyMonitor::setSuspended(true);
    // Without an application object there is nothing to filter, but handleKey can still be called
    // directly.
    if (qApp) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
    refresh();
}

void ShortcutRecorder::stop() {
    // Remembered so that stopping an idle recorder, as on hide, does not lift a suspension that
    // another recorder has set.
    const bool was = m_recording;
    m_recording = false;
    if (was) HotkeyMonitor::setSuspended(false);
    if (m_monitoring && qApp) qApp->removeEventFilter(this);
    m_monitoring = false;
    refresh();
}

// Returns whether the key was consumed, which is the case for each key while recording, even a
// refused one.
bool ShortcutRecorder::handleKey(qint64 keyCode, quint64 modifiers,
                                 const std::optional<QString>& characters) {
    if (!m_recording) return false;
    // Bits outside the mask are dropped, so they neither make a bare key look modified nor end up
    // in the stored combo.
    const quint64 mods = modifiers & KeyCombo::modifierMask;
    if (mods == 0 && keyCode == 51) {
        // Bare Delete clears, even where bare keys are allowed: it can never be recorded.
        stop();
        assign(std::nullopt);
        return true;
    }
    // Key code 53 alone cancels and keeps the old combo; where bare keys are allowed it goes on as
    // a candidate like the others.
    if (mods == 0 && keyCode == 53 && !m_allowBare) {
        stop();
        return true;
    }
    const KeyCombo candidate{keyCode, mods, KeyCombo::keyName(keyCode, characters)};
    std::optional<QString> refusal = candidate.problem(m_allowBare);
    // The check for combinations already taken is asked only once the combo passes its own rules,
    // so one reason is shown at a time.
    if (!refusal && m_taken) refusal = m_taken(candidate);
    // A refusal shows its reason and keeps recording, so another combination can be pressed
    // straight away.
    if (refusal) {
        m_error = refusal;
        if (beep) beep();
        refresh();
        return true;
    }
    // Stopped before assigning, so that listeners to comboChanged find the recording over and the
    // hotkeys active again.
    stop();
    assign(candidate);
    return true;
}

std::optional<qint64> ShortcutRecorder::keyCode(const QKeyEvent& event) {
    // The native keysym goes first; when it is zero or has no key code, the Qt key is translated
    // instead.
    if (event.nativeVirtualKey() != 0)
        if (const auto code = KeyCodes::fromKeysym(event.nativeVirtualKey())) return code;
    if (const auto sym = keysymOf(event.key())) return KeyCodes::fromKeysym(*sym);
    return std::nullopt;
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!m_recording) return QWidget::eventFilter(watched, event);
    // Qt asks this before it runs a shortcut. Accepting makes the combination arrive as an
    // ordinary key press, so a menu or button shortcut does not take it away.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    // Every press is consumed while listening: none reaches the focused control.
    auto* key = static_cast<QKeyEvent*>(event);
    // A modifier alone is swallowed and recording goes on; it counts through the modifiers of the
    // key pressed with it.
    if (isModifierKey(key->key())) return true;
    const auto code = keyCode(*key);
    if (!code) return true;
    std::optional<QString> characters;
    // In this range Qt's key values equal the ASCII codes, with letters as capitals, so Qt::Key_A
    // gives "A" with or without Shift.
    if (key->key() >= 0x20 && key->key() <= 0x7e)
        characters = QString(QChar(key->key()));
    else if (key->key() > 0xff && key->key() < Qt::Key_Escape)
        characters = QString(QChar(char32_t(key->key())));
    handleKey(*code, modifierBits(key->modifiers()), characters);
    return true;
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    // A hidden recorder would otherwise go on swallowing every key press in the application.
    stop();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::changeEvent(QEvent* event) {
    // The text colours and the drawn icon are computed from the palette, so they have to be made
    // again when it changes.
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

void ShortcutRecorder::refresh() {
    const QPalette pal = palette();
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setStyleSheet(QStringLiteral("color: #FF9500;"));

    QString text;
    QColor colour;
    if (m_recording) {
        text = QStringLiteral("Press keys…");
        colour = pal.color(QPalette::Highlight);
    } else if (m_combo) {
        text = m_combo->label();
        colour = pal.color(QPalette::WindowText);
    } else {
        text = QStringLiteral("Record shortcut");
        colour = pal.color(QPalette::PlaceholderText);
    }
    m_button->setText(text);
    QFont font = m_button->font();
    // Bold marks a combo that is set; the prompt and the placeholder stay in normal weight.
    font.setWeight(m_combo && !m_recording ? QFont::DemiBold : QFont::Normal);
    m_button->setFont(font);
    QPalette buttonPalette = m_button->palette();
    buttonPalette.setColor(QPalette::ButtonText, colour);
    m_button->setPalette(buttonPalette);

    // There is something to clear only when a combo is set, and while recording the button makes
    // way for the prompt.
    m_clear->setVisible(m_combo.has_value() && !m_recording);
    m_clear->setIcon(clearIcon(pal.color(QPalette::PlaceholderText)));
    // Several recorders share a page: each button says which shortcut it records or clears.
    m_button->setAccessibleName(m_subject.isEmpty() ? QString() : m_subject + QStringLiteral(": ") + text);
    m_clear->setAccessibleName(m_subject.isEmpty() ? QStringLiteral("Clear")
                                                   : QStringLiteral("Clear ") + m_subject);
}

void ShortcutRecorder::setSubject(const QString& subject) {
    // For example, the subject "Dictation" makes the button read as "Dictation: Record shortcut"
    // and the other as "Clear Dictation".
    m_subject = subject;
    refresh();
}

} // namespace talvoren
