/*
 * Shows a question and its answer in a floating card, and can type the answer into the application
 * the user came from. AnswerCard fills the model and notifies it; AnswerCardView listens for the
 * change and refills its widgets from the model. show() opens the card and remembers the target
 * application, and update() later supplies the answer and its buttons. The window is built once,
 * at the first present(), and afterwards only hidden and shown again. Delayed steps go through the
 * timers and check that the card still exists.
 */
#include "commitments/AnswerCard.h"

#include "dictation/TextInserter.h"
#include "platform/FloatingWindow.h"
#include "ui/Announcer.h"
#include "ui/Fronting.h"
#include "ui/MarkdownText.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"
#include "ui/WrappingLabel.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// The header's symbol, in the accent colour.
class Icon final : public QWidget {
public:
    explicit Icon(QWidget* parent) : QWidget(parent) { setFixedSize(22, 20); }
    void setName(const QString& name) {
        m_name = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::paint(p, QRectF(3, 2, 16, 16), m_name, ViewStyle::accent(this));
    }

private:
    QString m_name;
};

// A small indeterminate progress mark: an open ring.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ViewStyle::secondary(this), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree. The arc starts at twelve o'clock and runs
        // 270 degrees clockwise, which leaves the upper left quarter open.
        p.drawArc(QRectF(2, 2, 12, 12), 90 * 16, -270 * 16);
    }
};

} // namespace

// The widgets are made once here and kept; rebuild() only changes their content, except for the
// action buttons, which it makes anew.
AnswerCardView::AnswerCardView(AnswerCardModel& model, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_model(model), m_onClose(std::move(onClose)) {
    setFixedWidth(width);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The layout keeps the card at its preferred size, so hiding the loading row or the body makes
    // the card shorter.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new Icon(this);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Each at most two lines: a long spoken question ends in "…", whole in its tooltip.
    const int titleWidth = width - 32 - 22 - 10 - 10 - 30;
    // The title width is what the header leaves over: 32 for both margins, 22 for the icon, two
    // gaps of 10 and 30 for the close button, 104 in all.
    m_title = new WrappingLabel(this);
    m_title->setFont(ViewStyle::headline());
    m_title->setMaxLines(2);
    m_title->setFixedWidth(titleWidth);
    m_subtitle = new WrappingLabel(this);
    m_subtitle->setFont(ViewStyle::caption());
    m_subtitle->setMaxLines(2);
    m_subtitle->setFixedWidth(titleWidth);
    ViewStyle::setSecondary(m_subtitle);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("xmark"), 12, ViewStyle::secondary(this), devicePixelRatioF())));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_loading = new QWidget(this);
    auto* loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    loading->addWidget(new Spinner(m_loading));
    auto* thinking = new QLabel(QStringLiteral("Thinking\u2026"), m_loading);
    ViewStyle::setSecondary(thinking);
    loading->addWidget(thinking);
    loading->addStretch();
    column->addWidget(m_loading);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card's own material shows through the body.
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body = new MarkdownText(QString(), m_scroll);
    m_body->setAutoFillBackground(false);
    m_scroll->setWidget(m_body);
    m_scroll->setFixedWidth(width - 32);
    column->addWidget(m_scroll);

    m_buttons = new QWidget(this);
    m_buttonRow = new QHBoxLayout(m_buttons);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first and stays in the row, so buttons added after it sit at the right
    // edge.
    m_buttonRow->addStretch();
    column->addWidget(m_buttons);

    connect(&m_model, &AnswerCardModel::changed, this, &AnswerCardView::rebuild);
    // The model may already hold content when the view is made, so the first fill does not wait
    // for a change.
    rebuild();
}

// Finds a button by its exact title, or returns null. The pointer is good only until the next
// rebuild(), which deletes the buttons.
QPushButton* AnswerCardView::button(const QString& title) const {
    for (QPushButton* b : m_actionButtons)
        if (b->text() == title) return b;
    return nullptr;
}

QWidget* AnswerCardView::answer() const {
    return m_body;
}

void AnswerCardView::rebuild() {
    static_cast<Icon*>(m_icon)->setName(m_model.icon);
    m_title->setWholeText(m_model.title);
    m_subtitle->setWholeText(m_model.subtitle);
    m_subtitle->setVisible(!m_model.subtitle.isEmpty());
    m_loading->setVisible(m_model.isLoading);

    // While loading, the body stays hidden even if the model has text, so the thinking row and an
    // answer are never shown together.
    const bool showBody = !m_model.isLoading && !m_model.body.isEmpty();
    m_body->setText(showBody ? m_model.body : QString());
    m_scroll->setVisible(showBody);
    if (showBody) {
        // The text is measured with the scroll bar's width already taken off. Measured at full
        // width, it could wrap into more lines once the bar appeared and need more height than was
        // worked out.
        const int content =
            m_body->heightForWidth(m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width());
        // A widget without a height for a given width reports -1, and the size hint then stands
        // in.
        const int natural = content > 0 ? content : m_body->sizeHint().height();
        // A text exactly as tall as maxBodyHeight still fits without a bar; one pixel more fixes
        // the height at the limit and turns the bar on.
        const bool scrolls = natural > maxBodyHeight;
        m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m_scroll->setFixedHeight(std::min(natural, maxBodyHeight));
    }

    // The old buttons are deleted at once, not later, so the row never holds two sets while the
    // new size is worked out.
    qDeleteAll(m_actionButtons);
    m_actionButtons.clear();
    for (const AnswerCardModel::Action& action : m_model.actions) {
        auto* button = new QPushButton(action.title, m_buttons);
        if (action.isPrimary) {
            const QColor accent = ViewStyle::accent(this);
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                 "border-radius: 6px; padding: 4px 14px; }")
                                      .arg(accent.name()));
        }
        // The button keeps its own copy of the handler, so it does not depend on the model's list,
        // which update() replaces.
        const auto handler = action.handler;
        connect(button, &QPushButton::clicked, this, [handler] {
            if (handler) handler();
        });
        m_buttonRow->addWidget(button);
        m_actionButtons << button;
    }
    m_buttons->setVisible(!m_model.actions.isEmpty());
    // Heard as the card takes the focus: the question, then where it was asked or "Thinking…";
    // the answer is heard as the focus moves to it.
    setAccessibleName(m_model.title);
    setAccessibleDescription(m_model.isLoading ? QStringLiteral("Thinking\u2026") : m_model.subtitle);
    // The screen reader gets the text without its Markdown signs: "**Yes**" is heard as "Yes".
    QTextDocument plain;
    plain.setMarkdown(showBody ? m_model.body : QString());
    m_body->setAccessibleName(plain.toPlainText().trimmed());
    // Showing and hiding parts only marks the layout as outdated. It is brought up to date first,
    // so that adjustSize() works from the new content.
    layout()->activate();
    adjustSize();
}

void AnswerCardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side puts the one-pixel outline on whole pixels and keeps it
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor material = palette().color(QPalette::Window);
    // The window background is translucent, so this rounded shape is all the backing the card has;
    // outside its corners the desktop shows.
    material.setAlphaF(0.97);
    p.setPen(QPen(ViewStyle::withAlpha(ViewStyle::primary(this), 0.08), 1));
    p.setBrush(material);
    p.drawRoundedRect(r, 14, 14);
}

// Escape closes the card. Return goes to a focused action button first, then to the first primary
// action that has a handler; with neither, the key is passed on to the base class.
void AnswerCardView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_onClose) m_onClose();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Reached by Tab, a button takes Return itself; elsewhere Return runs the main action.
        for (QPushButton* focused : std::as_const(m_actionButtons))
            if (focused->hasFocus()) {
                focused->click();
                return;
            }
        for (const AnswerCardModel::Action& action : m_model.actions)
            if (action.isPrimary && action.handler) {
                action.handler();
                return;
            }
    }
    QWidget::keyPressEvent(event);
}

void AnswerCardView::mousePressEvent(QMouseEvent* event) {
    // Remembers where in the card the left button went down; mouseMoveEvent() drags the window by
    // that point.
    if (event->button() == Qt::LeftButton) m_grip = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void AnswerCardView::mouseMoveEvent(QMouseEvent* event) {
    // The window's corner is the pointer's position less the grip. With the grip at (40, 20) and
    // the pointer at (500, 300), the window moves to (460, 280). mapTo() accounts for any offset
    // of the view inside its window.
    if (m_grip && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - mapTo(window(), *m_grip));
    QWidget::mouseMoveEvent(event);
}

void AnswerCardView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_grip.reset();
    QWidget::mouseReleaseEvent(event);
}

// No window is made here. The inserter may be null, and insert() then types nothing.
AnswerCard::AnswerCard(Workspace& workspace, Clipboard& clipboard, TextInserter* inserter, TakeTimers& timers,
                       QObject* parent)
    : QObject(parent), m_workspace(workspace), m_clipboard(clipboard), m_inserter(inserter),
      m_timers(timers) {}

AnswerCard::~AnswerCard() {
    // The panel has no parent widget to delete it. It goes here, before the members are destroyed,
    // because the view inside it holds a reference to m_model.
    delete m_panel;
}

AnswerCard& AnswerCard::shared() {
    // Allocated once and never deleted, so its window is not torn down among the static objects
    // when the program ends.
    static auto* card = new AnswerCard(Workspaces::system(), Clipboards::system(), &TextInserter::shared(),
                                       TakeTimers::system());
    return *card;
}

bool AnswerCard::isVisible() const {
    return m_panel && m_panel->isVisible();
}

void AnswerCard::show(const QString& icon, const QString& title, const QString& subtitle, bool loading) {
    // Counts the openings, so that a hide scheduled by flashDone() for an earlier one can tell it
    // is out of date.
    ++m_shows;
    // The frontmost application must be read before present() brings our own window forward. When
    // none is known the target is cleared, and textActions() then offers no Insert.
    const auto front = m_workspace.frontmostApplication();
    // Opened from one of our own windows: keep the application the user came from.
    if (!front || front->processIdentifier != QCoreApplication::applicationPid()) m_targetApp = front;
    m_model.icon = icon;
    m_model.title = title;
    m_model.subtitle = subtitle;
    // The previous answer and its buttons are cleared before the view is notified, so an old
    // answer never appears under a new question.
    m_model.body.clear();
    m_model.actions.clear();
    m_model.isLoading = loading;
    m_model.notify();
    present();
}

void AnswerCard::update(const QString& body, const QList<AnswerCardModel::Action>& actions) {
    m_model.isLoading = false;
    m_model.body = body;
    m_model.actions = actions;
    m_model.notify();
    // The answer changes the card's height, so the window is fitted again after the view has taken
    // the new content.
    resize();
    // A hidden card is updated but neither opened nor read aloud.
    if (isVisible() && m_view && !body.isEmpty()) Announcer::announce(m_view->answer());
}

QList<AnswerCardModel::Action> AnswerCard::textActions(const QString& text) {
    // The buttons' handlers hold a guarded pointer and their own copy of the text, so they do
    // nothing once the card is gone.
    QPointer<AnswerCard> self(this);
    QList<AnswerCardModel::Action> actions;
    // Copy must stay first in the list: insert() takes just the first entry when it has to offer
    // copying alone.
    actions << AnswerCardModel::Action{QUuid::createUuid(), QStringLiteral("Copy"), false, [self, text] {
                                           if (!self) return;
                                           self->m_clipboard.writeText(text, false);
                                           self->hide();
                                       }};
    if (m_targetApp)
        actions << AnswerCardModel::Action{QUuid::createUuid(), QStringLiteral("Insert"), true, [self, text] {
                                               if (self) self->insert(text);
                                           }};
    return actions;
}

void AnswerCard::flashDone(const QString& message) {
    update(QStringLiteral("\u2713 ") + message, {});
    QPointer<AnswerCard> self(this);
    // The number is noted now and compared when the timer fires. If it was 3 and show() has since
    // made it 4, the card stays open.
    const quint64 shown = m_shows;
    m_timers.schedule(doneDelay, false, [self, shown] {
        // A card shown again since then holds a newer answer: it stays.
        if (self && self->m_shows == shown) self->hide();
    });
}

void AnswerCard::hide() {
    if (m_panel) m_panel->hide();
}

void AnswerCard::present() {
    if (!m_panel) {
        // A frameless window has no title bar to drag, so the view moves it from its own mouse
        // events.
        auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel->setAttribute(Qt::WA_TranslucentBackground);
        FloatingWindow::cutToDrawing(panel);
        // The card is meant to take the keyboard as it opens; otherwise Escape and Return would go
        // to the application behind it.
        panel->setAttribute(Qt::WA_ShowWithoutActivating, false);
        panel->setWindowTitle(QStringLiteral("Talvoren"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        QPointer<AnswerCard> self(this);
        m_view = new AnswerCardView(
            m_model,
            [self] {
                if (self) self->hide();
            },
            panel);
        layout->addWidget(m_view);
        m_panel = panel;
    }
    // The card's title is drawn, not shown in a title bar: it is the window's name a screen reader
    // says as the card becomes active, before the answer that may already be in it.
    m_panel->setWindowTitle(m_model.title.isEmpty() ? QStringLiteral("Talvoren") : m_model.title);
    // Sized and placed before it is shown, so it does not appear first at its old size and then
    // jump.
    resize();
    m_panel->show();
    Fronting::bringToFront(m_panel);
    // Key presses reach the view's keyPressEvent() only while the view, or a child that passes
    // them on, has the focus.
    m_view->setFocus();
}

void AnswerCard::resize() {
    if (!m_panel || !m_view) return;
    // The view is fitted first because the panel takes its size from it.
    m_view->adjustSize();
    m_panel->adjustSize();
    const QSize size = m_panel->sizeHint();
    // The card opens on the screen with the pointer, or on the primary one when the pointer is on
    // none.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    // Centred across and 80 below the top of the usable area. In an area from 0 to 1439 the centre
    // is 719, so a card 400 wide starts at 519.
    m_panel->setGeometry(visible.center().x() - size.width() / 2, visible.top() + 80, size.width(),
                         size.height());
}

void AnswerCard::insert(const QString& text) {
    // The card gives way first, then the target is activated. Typing waits for insertDelay, since
    // the switch between applications takes a moment.
    hide();
    // A copy, so that a show() during the delay cannot send this text to a different application.
    const auto target = m_targetApp;
    if (target) m_workspace.activate(target->processIdentifier);
    QPointer<AnswerCard> self(this);
    m_timers.schedule(insertDelay, false, [self, target, text] {
        if (!self || !self->m_inserter || !target) return;
        // Only into the application the answer was asked from; when it did not come to the front
        // the card comes back and says so, with the answer still to copy.
        const auto front = self->m_workspace.frontmostApplication();
        if (!front || front->processIdentifier != target->processIdentifier) {
            const QString name =
                target->localizedName.isEmpty() ? QStringLiteral("the app") : target->localizedName;
            QList<AnswerCardModel::Action> copy = self->textActions(text).mid(0, 1);
            // The model is filled directly instead of through show(), which would clear the body
            // and could take whichever application is now in front as the new target.
            self->m_model.isLoading = false;
            self->m_model.body =
                QStringLiteral(
                    "**Couldn't bring %1 to the front to type this.** Copy it and paste it there.\n\n%2")
                    .arg(name, text);
            self->m_model.actions = copy;
            self->m_model.notify();
            self->present();
            return;
        }
        // Reached only when the target is in front at this moment, so the text goes to the
        // application it was meant for.
        self->m_inserter->insert(text);
    });
}

} // namespace talvoren
