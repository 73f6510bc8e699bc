/*
 * Builds a fixed-size, two-page feedback window over a FeedbackForm and keeps the two in step.
 * Edits and clicks go from the widgets into the form's setters and send(); the form answers with
 * changed(), and refresh() then copies its state back to the widgets and picks the page. The view
 * stores no feedback state of its own, so the form must outlive it. The helpers at the top supply
 * the light colours, the fonts and the painted shapes.
 */
#include "web/FeedbackView.h"

#include "ui/Brand.h"
#include "web/FeedbackForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// The secondary label colour, strong enough to read 4.5:1 on the backdrop: for the notes and the
// placeholders alike.
const QColor secondary(60, 60, 67, 240);

QFont serif(int points) {
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSize(points);
    return font;
}

QLabel* label(const QString& text, const QColor& colour, QWidget* parent) {
    auto* out = new QLabel(text, parent);
    out->setWordWrap(true);
    QPalette palette = out->palette();
    palette.setColor(QPalette::WindowText, colour);
    out->setPalette(palette);
    return out;
}

// Draws in logical units on a pixmap of size times ratio pixels: 44 at ratio 2 gives 88 by 88
// pixels, while the coordinates still run from 0 to 44. The ratio therefore has to be set before
// the painter is opened. The tick is placed by fractions of the size, so it scales with the disc.
QPixmap checkmark(int size, const QColor& colour, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    QPen pen(Qt::white, size * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(size * 0.29, size * 0.52);
    tick.lineTo(size * 0.44, size * 0.66);
    tick.lineTo(size * 0.71, size * 0.37);
    p.drawPath(tick);
    return pixmap;
}

// The white rounded box around the message, painted rather than styled: a style sheet on it would
// give the field inside the app's palette, which may be dark, inside this light window.
class MessageBox final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 26), 1));
        p.setBrush(Qt::white);
        // The 1-unit pen is centred on the path, so half of it falls outside; the 0.5 inset keeps
        // the whole outline within the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// No colour group is named, so each colour applies to the active, inactive and disabled states
// alike.
QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xF6, 0xFB, 0xF9));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF2, 0xF2, 0xF2));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, Brand::mint());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

FeedbackView::FeedbackView(FeedbackForm& form, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_form(form), m_onClose(std::move(onClose)) {
    // The form keeps its light look whatever the desktop's scheme.
    setPalette(lightPalette());
    // paintEvent() draws the whole background, so the palette's Window colour need not be filled
    // in first.
    setAutoFillBackground(false);
    setFixedSize(480, 430);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(26, 26, 26, 26);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // The form.
    auto* formPage = new QWidget(m_pages);
    auto* stack = new QVBoxLayout(formPage);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto* title = new QLabel(tr("Send feedback"), formPage);
    title->setFont(serif(28));
    stack->addWidget(title);
    stack->addWidget(
        label(tr("What's working, what's annoying, what you wish it did. Bugs too."), secondary, formPage));

    auto* box = new MessageBox(formPage);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setFixedHeight(150);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_message = new QPlainTextEdit(box);
    m_message->setAccessibleName(tr("Message"));
    m_message->setFrameShape(QFrame::NoFrame);
    // With a transparent Base the editor lets the white of the box show through; an opaque one
    // would paint a plain rectangle over it.
    QPalette clear = m_message->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_message->setPalette(clear);
    m_message->setPlaceholderText(
        tr("e.g. It misheard my manager's name, or: I'd love it in Notion's sidebar…"));
    boxLayout->addWidget(m_message);
    stack->addWidget(box);

    m_email = new QLineEdit(formPage);
    m_email->setAccessibleName(tr("Your email"));
    m_email->setPlaceholderText(tr("Your email (optional, only if you'd like a reply)"));
    stack->addWidget(m_email);

    auto* detailsRow = new QHBoxLayout();
    detailsRow->setSpacing(6);
    m_details = new QCheckBox(formPage);
    detailsRow->addWidget(m_details, 0, Qt::AlignTop);
    auto* detailsText = new QVBoxLayout();
    detailsText->setSpacing(1);
    auto* detailsTitle = new QLabel(tr("Include app details"), formPage);
    // The check box has no text of its own; the buddy link ties this title to it, which assistive
    // tools can read as its label.
    detailsTitle->setBuddy(m_details);
    detailsText->addWidget(detailsTitle);
    auto* caption = label(
        tr("Version, Linux version, computer model, engine, settings and recent timings. Never your words."),
        secondary, formPage);
    QFont small = caption->font();
    // Scaled from the label's own font rather than fixed: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    detailsText->addWidget(caption);
    detailsRow->addLayout(detailsText, 1);
    stack->addLayout(detailsRow);

    // Starts empty; refresh() shows it only while the form holds a failure text.
    m_status = label(QString(), QColor(255, 59, 48), formPage);
    stack->addWidget(m_status);
    // Takes up the spare height, keeping the buttons at the bottom whether or not the status line
    // is visible.
    stack->addStretch(1);

    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(tr("Cancel"), formPage);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_send = new QPushButton(formPage);
    m_send->setDefault(true);
    m_send->setMinimumHeight(32);
    // The disabled rule replaces only the background; the white text, padding and rounding of the
    // first rule still apply.
    m_send->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                       "padding: 6px 18px; "
                       "font-weight: 600; } QPushButton:disabled { background: rgba(14,158,120,90); }")
            .arg(Brand::mint().name()));
    buttons->addWidget(m_send);
    stack->addLayout(buttons);
    // Added first, so it is page 0 and the thank-you note page 1; refresh() selects them by these
    // numbers.
    m_pages->addWidget(formPage);

    // The thank-you note.
    auto* thanks = new QWidget(m_pages);
    auto* note = new QVBoxLayout(thanks);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(14);
    // Together with the equal stretch below the text, this centres the note in the space above the
    // Close button.
    note->addStretch(1);
    auto* icon = new QLabel(thanks);
    icon->setPixmap(checkmark(44, Brand::mint(), devicePixelRatioF()));
    note->addWidget(icon);
    auto* thanksTitle = new QLabel(tr("Thank you"), thanks);
    thanksTitle->setFont(serif(28));
    note->addWidget(thanksTitle);
    note->addWidget(label(tr("Your feedback reached the person who builds Talvoren. If you left an email, "
                             "you may get a reply."),
                          secondary, thanks));
    note->addStretch(1);
    auto* closeRow = new QHBoxLayout();
    closeRow->addStretch(1);
    auto* close = new QPushButton(tr("Close"), thanks);
    close->setDefault(true);
    closeRow->addWidget(close);
    note->addLayout(closeRow);
    m_pages->addWidget(thanks);

    // textChanged carries no text, so the whole message is read back on each edit.
    connect(m_message, &QPlainTextEdit::textChanged, this,
            [this] { m_form.setMessage(m_message->toPlainText()); });
    connect(m_email, &QLineEdit::textChanged, &m_form, &FeedbackForm::setEmail);
    connect(m_details, &QCheckBox::toggled, &m_form, &FeedbackForm::setAttachDiagnostics);
    connect(m_send, &QPushButton::clicked, &m_form, &FeedbackForm::send);
    // Return in this field bypasses the Send button and its disabled state; send() checks
    // canSend() itself, so a short message or a second press during a delivery does nothing.
    connect(m_email, &QLineEdit::returnPressed, &m_form, &FeedbackForm::send);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });
    // Connected only once the widgets exist, because refresh() uses nearly all of them. Filling
    // the fields below passes the form's own values back to its setters, which ignore an equal
    // value, so changed() may never fire and the closing refresh() call sets the first state.
    connect(&m_form, &FeedbackForm::changed, this, &FeedbackView::refresh);
    m_message->setPlainText(m_form.message());
    m_email->setText(m_form.email());
    refresh();
}

// Runs on each changed(), which includes every edit of the text. It leaves the message and email
// fields alone, since rewriting them would disturb the cursor while the user types.
void FeedbackView::refresh() {
    m_details->setChecked(m_form.attachDiagnostics());
    // A click arrives here again through changed(), but setting the state the box already has
    // emits no toggled, so the loop ends.
    m_status->setVisible(m_form.status().has_value());
    m_status->setText(m_form.status().value_or(QString()));
    m_send->setText(m_form.sending() ? tr("Sending…") : tr("Send"));
    m_send->setEnabled(m_form.canSend());
    // The form never sets sent back to false, so once the note appears it stays for the life of
    // that form. After a failure the first page remains, with the text intact for another try.
    m_pages->setCurrentIndex(m_form.sent() ? 1 : 0);
}

void FeedbackView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Brand::paintBackdrop(painter, rect());
}

} // namespace talvoren
