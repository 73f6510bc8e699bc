/*
 * Shows the dictation in a small floating window that stays on top without taking the focus.
 * LitePanelView holds the record button and two lines of text and rewrites them at each phase
 * change; LitePanel is the frameless window around it. The window is set up natively in the
 * constructor, and present() places it near the bottom of the primary screen before showing it.
 */
#include "store/LitePanel.h"

#include "platform/FloatingWindow.h"
#include "store/LiteDictation.h"
#include "store/LiteMicButton.h"
#include "store/LiteShortcut.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace talvoren {

namespace {

// Changes the text colour alone; the rest of the label's palette is kept.
void colour(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

LitePanelView::LitePanelView(LiteDictation& dictation, QWidget* parent)
    : QWidget(parent), m_dictation(dictation) {
    setFixedWidth(380);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    // The button's margin of 16 equals the row's, so its shadow can reach the panel's edge but is
    // not cut off before it.
    m_mic = new LiteMicButton(dictation, 54, 16, this);
    row->addWidget(m_mic->anchor(this), 0, Qt::AlignVCenter);
    auto* status = new QVBoxLayout;
    status->setSpacing(4);
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("headline"));
    m_headline->setWordWrap(true);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setFont(ViewStyle::caption());
    status->addWidget(m_headline);
    status->addWidget(m_detail);
    row->addLayout(status, 1);
    connect(&m_dictation, &LiteDictation::phaseChanged, this, &LitePanelView::refresh);
    refresh();
}

// Sets font, text and colours on each call, so the smaller orange style of a failure does not
// linger into the next phase. `detail` stays empty except while listening, and its label is then
// hidden so that the headline has the height to itself.
void LitePanelView::refresh() {
    const LiteDictation::Phase phase = m_dictation.phase();
    QFont headline = ViewStyle::headline();
    QColor color = Talv::ink.on(this);
    QString text, detail;
    switch (phase.kind) {
    case LiteDictation::PhaseCase::idle:
        text = QStringLiteral("Talvoren");
        break;
    case LiteDictation::PhaseCase::listening:
        text = QStringLiteral("Listening…");
        detail = QStringLiteral("Press %1 again to finish").arg(LiteShortcut::keyName());
        break;
    case LiteDictation::PhaseCase::working:
        text = QStringLiteral("Writing it clean…");
        break;
    case LiteDictation::PhaseCase::done:
        text = QStringLiteral("Copied. Press Ctrl+V to paste");
        color = Talv::talvInk.on(this);
        break;
    case LiteDictation::PhaseCase::failed:
        text = phase.message;
        headline = ViewStyle::callout();
        color = Talv::systemOrange();
        break;
    }
    m_headline->setFont(headline);
    m_headline->setText(text);
    // At most three lines of a failure.
    m_headline->setMaximumHeight(QFontMetrics(headline).lineSpacing() * 3 + 2);
    colour(m_headline, color);
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    colour(m_detail, Talv::muted.on(this));
}

void LitePanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, so that the 1 wide outline falls on whole pixels and is not cut at
    // the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Talv::line.on(this), 1));
    p.setBrush(Talv::surface.on(this));
    p.drawRoundedRect(r, 20, 20);
}

// The window refuses the focus so that the application being written in keeps it, and Ctrl+V goes
// there.
LitePanel::LitePanel(LiteDictation& dictation, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("litePanel"));
    // Asks for a see-through window just where compositing is reported. It has to come before
    // winId(), as the native window is created with the attributes set by then.
    setAttribute(Qt::WA_TranslucentBackground, FloatingWindow::compositing());
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new LitePanelView(dictation, this);
    layout->addWidget(m_view);
    resize(380, 90);
    // Forces the native window into being; before that windowHandle() would be null in the next
    // call.
    winId();
    FloatingWindow::prepare(windowHandle());
}

// Half the panel's width of 380 is 190. On a free area of 1920 by 1040 at the origin, with a
// height of 90, the panel goes to 959 - 190 = 769 and 1039 - 80 - 90 = 869. With no screen it
// stays where it is.
void LitePanel::place() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    move(free.center().x() - 190, free.bottom() - 80 - height());
}

// Placed anew each time, as the free area may have changed, and before show(), so that the panel
// does not appear at its old place and jump.
void LitePanel::present() {
    place();
    show();
    raise();
}

} // namespace talvoren
