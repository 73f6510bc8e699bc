#include "onboarding/OnboardingView.h"

#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingSteps.h"
#include "platform/KeyboardTap.h"
#include "settings/AppSettings.h"
#include "ui/Announcer.h"
#include "ui/Brand.h"
#include "ui/BrandMark.h"
#include "ui/FramePresenter.h"
#include "ui/HomeKit.h"
#include "ui/PaintedItems.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvoren {

using namespace OnboardingKit;

namespace {

// The progress column: the mark, one row per step and two notes at the foot. Drawn, not built of
// widgets, since nothing in it takes clicks.
class Sidebar final : public QWidget {
public:
    Sidebar(OnboardingModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
        setFixedWidth(236);
        connect(&model, &OnboardingModel::stepChanged, this, qOverload<>(&QWidget::update));
        // The steps on the bus: where the user is, and what is done and still to come.
        PaintedItems::expose(this, QAccessible::List, [this] {
            QList<PaintedItems::Item> rows;
            const QStringList& steps = OnboardingModel::steps();
            for (int i = 0; i < steps.size(); ++i) {
                const int current = m_model.step();
                const QString where = i < current    ? QStringLiteral("done")
                                      : i == current ? QStringLiteral("current step")
                                                     : QString();
                rows << PaintedItems::Item{
                    QStringLiteral("Step %1 of %2: %3").arg(i + 1).arg(steps.size()).arg(steps.at(i)),
                    where,
                    stepRow(i).toAlignedRect(),
                    QAccessible::ListItem,
                    true,
                    i == current};
            }
            return rows;
        });
        setAccessibleName(QStringLiteral("Steps"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor mint = Brand::mint();
        p.fillRect(rect(), QColor::fromRgbF(0.97f, 0.985f, 0.98f));
        QLinearGradient wash(rect().topLeft(), rect().bottomRight());
        wash.setColorAt(0, alpha(mint, 0.13));
        wash.setColorAt(1, QColor::fromRgbF(0.42f, 0.65f, 1.0f, 0.08f));
        p.fillRect(rect(), wash);
        p.fillRect(QRectF(width() - 1, 0, 1, height()), QColor::fromRgbF(0, 0, 0, 0.06f));

        // Header: the icon and the word mark.
        const QRectF icon(24, 24, 40, 40);
        QPainterPath tile;
        tile.addRoundedRect(icon, 9, 9);
        p.fillPath(tile, mint);
        QSvgRenderer mark(BrandMark::svg(QStringLiteral("#ffffff")));
        mark.render(&p, QRectF(icon.left() + 8, icon.top() + 12, 24, 16));
        const QFont wordFont = OnboardingKit::font(20, QFont::Bold);
        p.setFont(wordFont);
        const QString word = QStringLiteral("talvoren");
        const qreal wordWidth = QFontMetricsF(wordFont).horizontalAdvance(word);
        const QRectF wordRect(icon.right() + 10, icon.top(), 200, icon.height());
        p.setPen(primary());
        p.drawText(wordRect, Qt::AlignVCenter | Qt::AlignLeft, word);
        p.setPen(mint);
        p.drawText(wordRect.adjusted(wordWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("."));

        // Step rows.
        const int current = m_model.step();
        const QStringList& steps = OnboardingModel::steps();
        for (int i = 0; i < steps.size(); ++i) {
            const QRectF row = stepRow(i);
            const bool done = i < current;
            const bool isCurrent = i == current;
            if (isCurrent) {
                QPainterPath bg;
                bg.addRoundedRect(row, 10, 10);
                p.fillPath(bg.translated(0, 2), QColor::fromRgbF(0, 0, 0, 0.06f));
                p.fillPath(bg, QColor::fromRgbF(1, 1, 1, 0.8f));
            }
            const QRectF badge(row.left() + 10, row.center().y() - 12, 24, 24);
            p.setPen(Qt::NoPen);
            if (done) {
                p.setBrush(mint);
                p.drawEllipse(badge);
                OnboardingKit::paintSymbol(p, badge.adjusted(7, 7, -7, -7), QStringLiteral("checkmark"),
                                           Qt::white);
            } else if (isCurrent) {
                p.setBrush(Qt::white);
                p.setPen(QPen(mint, 2));
                p.drawEllipse(badge.adjusted(1, 1, -1, -1));
                p.setFont(OnboardingKit::font(11, QFont::DemiBold));
                p.setPen(Talv::inkOn(Qt::white, mint));
                p.drawText(badge, Qt::AlignCenter, QString::number(i + 1));
            } else {
                p.setBrush(QColor::fromRgbF(0, 0, 0, 0.05f));
                p.drawEllipse(badge);
                p.setFont(OnboardingKit::font(11, QFont::DemiBold));
                p.setPen(secondary());
                p.drawText(badge, Qt::AlignCenter, QString::number(i + 1));
            }
            p.setFont(OnboardingKit::font(13.5, isCurrent ? QFont::DemiBold : QFont::Normal));
            p.setPen(isCurrent ? primary() : done ? alpha(primary(), 0.75) : secondary());
            p.drawText(row.adjusted(10 + 24 + 11, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, steps.at(i));
        }

        // The notes at the foot.
        const QFont noteFont = OnboardingKit::font(12);
        p.setFont(noteFont);
        const QString privacy = QStringLiteral("Only listens while you hold the key");
        const QRectF privacyRect(24 + 20, 0, width() - 48 - 20, 200);
        const QRectF privacyBounds =
            QFontMetricsF(noteFont).boundingRect(privacyRect, Qt::TextWordWrap | Qt::AlignLeft, privacy);
        const qreal bottom = height() - 24;
        const qreal privacyTop = bottom - privacyBounds.height();
        const qreal clockTop = privacyTop - 8 - QFontMetricsF(noteFont).height();
        OnboardingKit::paintSymbol(p, QRectF(24, clockTop + 1, 13, 13), QStringLiteral("clock"), secondary());
        p.setPen(secondary());
        p.drawText(QRectF(44, clockTop, width() - 68, 20), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("About a minute"));
        OnboardingKit::paintSymbol(p, QRectF(24, privacyTop + 1, 13, 13), QStringLiteral("lock.fill"),
                                   secondary());
        p.drawText(QRectF(44, privacyTop, width() - 68, privacyBounds.height() + 2),
                   Qt::TextWordWrap | Qt::AlignLeft, privacy);
    }

private:
    // Under the header's 40-point icon at 24.
    QRectF stepRow(int i) const { return QRectF(24, 24 + 40 + 30 + i * (40 + 4), width() - 48, 40); }

    OnboardingModel& m_model;
};

// The content column's background: the brand backdrop under the home window's waves, drawn by
// the waves as one opaque picture.
class Backdrop final : public QWidget {
public:
    Backdrop(WaveBackdrop::Clock now, QWidget* parent) : QWidget(parent) {
        auto* waves = new WaveBackdrop(0.8, this, std::move(now));
        waves->setObjectName(QStringLiteral("waves"));
        waves->setAttribute(Qt::WA_TransparentForMouseEvents);
        waves->setGround([](QPainter& p, const QRect& r) { Brand::paintBackdrop(p, r); });
        m_waves = waves;
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_waves->setGeometry(rect()); }

private:
    QWidget* m_waves;
};

// The step's scroll area draws no frame and never both scroll bars: its own paint would only
// make up a style option and a painter on every tick of the animations behind it.
class StepScroll final : public QScrollArea {
public:
    StepScroll() {
        setFrameShape(QFrame::NoFrame);
        // Tab goes through the step's controls, and the area scrolls to show the focused one.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    bool event(QEvent* event) override { return event->type() == QEvent::Paint || QScrollArea::event(event); }
};

class Footer final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // The waves behind it repaint thin bands of it many times a second.
        HomeKit::fillIn(p, event->region(), QColor::fromRgbF(1, 1, 1, 0.7f));
        p.fillRect(QRectF(0, 0, width(), 1), QColor::fromRgbF(0, 0, 0, 0.1f));
    }
};

} // namespace

OnboardingView::OnboardingView(int initialStep, std::function<void()> onFinish, QWidget* parent)
    : OnboardingView(OnboardingServices::app(), initialStep, std::move(onFinish), parent) {}

OnboardingView::OnboardingView(OnboardingServices services, int initialStep, std::function<void()> onFinish,
                               QWidget* parent)
    : QWidget(parent),
      m_model(std::make_unique<OnboardingModel>(std::move(services), initialStep, std::move(onFinish))) {
    setObjectName(QStringLiteral("onboarding"));
    setFixedSize(designSize());
    // The window is drawn light whatever the desktop's appearance.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QPalette light = fusion->standardPalette();
        light.setColor(QPalette::Highlight, Brand::mint());
        setPalette(light);
        delete fusion;
    }
    setAutoFillBackground(false);
    // Holds the focus while the step's main button cannot, so Return still reaches the window.
    // Not a Tab stop: it would show nothing, or a ring around the whole view that every frame of
    // the animations inside it repaints.
    setFocusPolicy(Qt::ClickFocus);

    auto* row = OnboardingKit::row(this, 0);
    m_sidebar = new Sidebar(*m_model, this);
    row->addWidget(m_sidebar);
    m_content = new Backdrop(m_model->services().now, this);
    row->addWidget(m_content, 1);
    auto* column = OnboardingKit::column(m_content, 0);
    m_stepArea = new QWidget;
    m_stepLayout = OnboardingKit::column(m_stepArea, 0, {36, 34, 36, 0});
    column->addWidget(m_stepArea, 1);
    m_footer = new Footer;
    m_footerLayout = OnboardingKit::row(m_footer, 8, {28, 16, 28, 16});
    column->addWidget(m_footer);

    connect(m_model.get(), &OnboardingModel::stepChanged, this, &OnboardingView::showStep);
    connect(m_model.get(), &OnboardingModel::changed, this, &OnboardingView::rebuildFooter);
    qApp->installEventFilter(this);
    showStep();
}

OnboardingView::~OnboardingView() {
    qApp->removeEventFilter(this);
    // The steps call the model while they go (an editor emptied on its way out), so they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void OnboardingView::showStep() {
    const bool animated = m_stepScroll && isVisible() && mayAnimate(this);
    if (m_stepScroll) {
        // The old step no longer follows the window's state: only the new one reacts (and
        // celebrates) from here on.
        for (QObject* part : m_stepScroll->findChildren<QObject*>()) {
            m_model->disconnect(part);
            m_entrance.disconnect(part);
            if (auto* rebuilt = dynamic_cast<OnboardingSteps::Rebuilt*>(part)) rebuilt->freeze();
        }
        // Its parts stop moving: the step fades as one picture, and Qt draws no effect inside
        // another. Tab no longer stops on them while they fade.
        for (QWidget* part : m_stepScroll->findChildren<QWidget*>()) {
            part->setGraphicsEffect(nullptr);
            part->setFocusPolicy(Qt::NoFocus);
        }
    }
    if (m_stepScroll && animated) {
        // The old step stays where it was, under the new one, while it fades out.
        QWidget* old = m_stepScroll;
        m_stepLayout->removeWidget(old);
        old->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fade = new Transition(Transition::Curve::spring, 0.42, 0.86, old);
        fade->setObjectName(QStringLiteral("fade"));
        fade->animate(std::clamp(m_entrance.value(), 0.0, 1.0), false);
        // On the content: an effect on a scroll area leaves what its viewport shows untouched.
        if (QWidget* content = static_cast<QScrollArea*>(old)->widget())
            content->setGraphicsEffect(new AppearEffect(*fade, AppearFrom{}, content));
        connect(fade, &Transition::changed, old, [old, fade] {
            if (!fade->isRunning()) old->deleteLater();
        });
        fade->animate(0);
        m_leaving = old;
    } else if (m_stepScroll) {
        m_stepScroll->hide();
        m_stepLayout->removeWidget(m_stepScroll);
        m_stepScroll->deleteLater();
    }
    QWidget* step = nullptr;
    switch (m_model->step()) {
    case 0:
        step = OnboardingSteps::welcome(*m_model);
        break;
    case 1:
        step = OnboardingSteps::permissions(*m_model);
        break;
    case 2:
        step = OnboardingSteps::talkKey(*m_model);
        break;
    case 3:
        step = OnboardingSteps::languages(*m_model);
        break;
    case 4:
        step = OnboardingSteps::tryIt(*m_model);
        break;
    default:
        step = OnboardingSteps::finish(*m_model);
        break;
    }
    step->setObjectName(QStringLiteral("step%1").arg(m_model->step()));
    m_stepWidget = step;
    // A step taller than the window (the Finish step with its upgrade open) scrolls.
    auto* scroll = new StepScroll;
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(step);
    // The backdrop shows through: the scroll area fills its page by default.
    step->setAutoFillBackground(false);
    m_stepScroll = scroll;
    m_stepLayout->addWidget(scroll, 1);
    m_entrance.animate(0, false);
    m_entrance.animate(1, animated);
    if (animated) {
        step->setGraphicsEffect(
            new AppearEffect(m_entrance, AppearFrom{QPointF(m_stepArea->width(), 0)}, step));
        QPointer<QWidget> entering(step);
        connect(&m_entrance, &Transition::changed, step, [this, entering] {
            // In place, the step draws directly again (its editors included).
            if (entering && !m_entrance.isRunning()) entering->setGraphicsEffect(nullptr);
        });
    }
    rebuildFooter();
    // The focused button went with the old footer: the new step's main button takes Return from
    // here on, unless the step has put the focus in a field of its own.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && step->isAncestorOf(focused)) return;
    focusMainButton();
    // Each step, the first one too, is heard by its heading and what it says, which no Tab
    // reaches: the step itself, named by them, takes the focus; Return still presses the main
    // button from there. The heading sits in a part that is built on the next turn and again on
    // every change, while the step stays. In a window not yet active, the step is heard as it
    // becomes active.
    QPointer<QWidget> shown(step);
    QTimer::singleShot(0, step, [this, shown] {
        // The window's own: a field the step gave the focus keeps it, and says the step itself.
        const QWidget* now = focusWidget();
        if (!shown || shown != m_stepWidget || (now && shown->isAncestorOf(now))) return;
        const auto* heading = shown->findChild<QLabel*>(QStringLiteral("title"));
        if (!heading) return;
        shown->setAccessibleName(heading->text());
        shown->setAccessibleDescription(OnboardingSteps::arrivalText(shown));
        Announcer::announce(shown);
    });
}

void OnboardingView::focusMainButton() {
    if (m_defaultButton && m_defaultButton->isEnabled())
        m_defaultButton->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void OnboardingView::rebuildFooter() {
    // The old buttons stay shown until the focus, if one has it, is on its successor: hidden first,
    // the focused one would pass the focus on to some control of the step.
    QList<QWidget*> old;
    while (QLayoutItem* item = m_footerLayout->takeAt(0)) {
        if (item->widget()) old << item->widget();
        delete item;
    }
    const QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && m_footer->isAncestorOf(focused);
    const bool mainHadFocus = hadFocus && focused == m_defaultButton;
    const bool heldForMain = focused == this && !(m_defaultButton && m_defaultButton->isEnabled());
    const QString focusedText = hadFocus && qobject_cast<const Button*>(focused)
                                    ? static_cast<const Button*>(focused)->text()
                                    : QString();
    const int step = m_model->step();
    if (step >= 1) {
        auto* back = new Button(QStringLiteral("Back"), Button::Style::standard);
        connect(back, &Button::clicked, m_model.get(), &OnboardingModel::back);
        m_footerLayout->addWidget(back);
    }
    m_footerLayout->addStretch(1);
    QString title = QStringLiteral("Continue");
    bool enabled = true;
    switch (step) {
    case 0:
        title = QStringLiteral("Set up in a minute");
        break;
    case 1:
        if (!m_model->permissionsDone()) {
            auto* skip = new Button(QStringLiteral("Skip for now"), Button::Style::borderless);
            connect(skip, &Button::clicked, m_model.get(), &OnboardingModel::next);
            m_footerLayout->addWidget(skip);
        }
        enabled = m_model->permissionsDone();
        break;
    case 3:
        enabled = !m_model->settings().spokenLanguages().isEmpty();
        break;
    case 4:
        title = m_model->succeeded() ? QStringLiteral("Continue") : QStringLiteral("Skip");
        break;
    case 5:
        title = QStringLiteral("Start using Talvoren");
        break;
    default:
        break;
    }
    auto* main = new Button(title, Button::Style::prominent);
    main->setEnabled(enabled);
    if (step == 5)
        connect(main, &Button::clicked, m_model.get(), &OnboardingModel::finish);
    else
        connect(main, &Button::clicked, m_model.get(), &OnboardingModel::next);
    m_footerLayout->addWidget(main);
    m_defaultButton = main;
    // Shown now rather than on the layout's next turn, so a focus handed on shows its ring at once.
    if (m_footer->isVisible())
        for (Button* b : footerButtons())
            b->show();
    Button* successor = mainHadFocus ? main : hadFocus ? footerButton(focusedText) : nullptr;
    if (successor && successor->isEnabled())
        successor->setFocus(Qt::OtherFocusReason);
    else if (hadFocus || heldForMain)
        focusMainButton();
    for (QWidget* w : std::as_const(old)) {
        w->hide();
        w->deleteLater();
    }
}

// Tab goes through the step's own controls first, then the buttons that leave it. The footer is
// built before the step's parts (which are built again as the step changes), so the focus chain
// alone would put Back and Continue between the step's heading and its choices.
bool OnboardingView::focusNextPrevChild(bool next) {
    QList<QWidget*> stops;
    QList<QWidget*> leaving;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) ||
            w->focusProxy())
            continue;
        (m_footer->isAncestorOf(w) ? leaving : stops) << w;
    }
    stops << leaving;
    if (stops.isEmpty()) return QWidget::focusNextPrevChild(next);
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    // From the step itself (its heading heard), the first control or, backwards, the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<Button*> OnboardingView::footerButtons() const {
    QList<Button*> buttons;
    for (int i = 0; i < m_footerLayout->count(); ++i)
        if (auto* b = qobject_cast<Button*>(m_footerLayout->itemAt(i)->widget())) buttons << b;
    return buttons;
}

Button* OnboardingView::footerButton(const QString& text) const {
    for (Button* b : footerButtons())
        if (b->text() == text) return b;
    return nullptr;
}

void OnboardingView::paintEvent(QPaintEvent*) {}

void OnboardingView::showEvent(QShowEvent*) {
    // The welcome demo and the waves move many times a second while the window stands idle.
    FramePresenter::enable(window());
    m_model->appeared();
    // The focus given before the view was put into its window went with the move.
    const QWidget* focused = window()->focusWidget();
    if (!(focused && (focused == this || isAncestorOf(focused)))) focusMainButton();
}

void OnboardingView::hideEvent(QHideEvent*) {
    m_model->disappeared();
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // Return in a field is the field's own (the key field checks its key); a focused button has
    // taken its Return before it gets here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_defaultButton &&
        !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        m_defaultButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    // With nothing focused (the focused control went with a rebuilt part) the window itself gets
    // the keys: Return still presses the step's main button and Tab finds the controls again.
    if (event->type() == QEvent::KeyPress && watched == window() && window() != this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
            if (key->key() != Qt::Key_Tab) {
                keyPressEvent(key);
                return true;
            }
            // A Tab from the step's only control comes here too: it stays there, rather than
            // passing through the nameless view a screen reader would announce.
            const QWidget* focused = QApplication::focusWidget();
            if (!focused || focused == window()) setFocus(Qt::TabFocusReason);
        }
    }
    // The talk-key test listens only to this window's own key events, and never swallows them.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        m_model->keyTestRunning()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                if (const auto code = KeyCodes::fromKeysym(key->nativeVirtualKey()))
                    m_model->keyEvent(*code, event->type() == QEvent::KeyPress);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvoren
