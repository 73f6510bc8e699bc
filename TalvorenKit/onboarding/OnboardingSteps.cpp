// The step frame's helpers and the Welcome and Permissions steps.
#include "onboarding/OnboardingSteps.h"

#include "onboarding/DemoReplay.h"
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "settings/AppSettings.h"
#include "ui/Brand.h"
#include "ui/BrandMark.h"
#include "ui/HomeKit.h"
#include "ui/Talv.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace talvoren::OnboardingSteps {

using namespace OnboardingKit;

// An empty build is allowed: permissions() needs the finished object inside its build function, so
// it constructs first and passes the function through setBuild().
Rebuilt::Rebuilt(OnboardingModel& model, std::function<void(QVBoxLayout*)> build, QWidget* parent)
    : QWidget(parent), m_build(std::move(build)) {
    column(this, 0);
    connect(&model, &OnboardingModel::changed, this, &Rebuilt::rebuild);
    if (m_build) rebuild();
}

// Takes effect at once: the old content is replaced by what the new function builds.
void Rebuilt::setBuild(std::function<void(QVBoxLayout*)> build) {
    m_build = std::move(build);
    rebuild();
}

// Throws the whole content away and builds it anew on each model change, so a build function only
// describes the current state. What must outlast a build, such as a running transition or the
// keyboard focus, is carried over here or in presence().
void Rebuilt::rebuild() {
    if (!m_build) return;
    // A control pressed from the keyboard is built anew: its new self takes the focus back.
    QString focusedName;
    // Widgets do not survive the rebuild, so the focused one is remembered by object name, or by
    // accessible name when it has none. Focus outside this part is left alone.
    if (QWidget* focused = QApplication::focusWidget(); m_inner && focused && m_inner->isAncestorOf(focused))
        focusedName = focused->objectName().isEmpty() ? focused->accessibleName() : focused->objectName();
    QWidget* old = m_inner;
    if (old) layout()->removeWidget(old);
    m_inner = new QWidget;
    auto* inner = column(m_inner, 0);
    // Starting a transition during the build can emit changed(). The flag keeps the handler in
    // presence() from starting a second rebuild inside this one.
    m_building = true;
    m_build(inner);
    m_building = false;
    layout()->addWidget(m_inner);
    // Shown now rather than on the layout's next turn: a focus handed to a control not yet shown
    // shows no ring, and Tab passes over its neighbours.
    if (isVisible()) m_inner->show();
    if (!focusedName.isEmpty())
        for (QWidget* w : m_inner->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus &&
                (w->objectName() == focusedName || w->accessibleName() == focusedName)) {
                // The tab reason marks this as keyboard focus, so the new control shows its focus
                // ring as the old one did.
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    // Hidden only once the focus has moved on, so it never passes through the controls around.
    if (old) {
        old->hide();
        // Deleted later, not now: a rebuild can be set off by a click on a button inside the old
        // content, whose handler is still running.
        old->deleteLater();
    }
}

Transition& Rebuilt::presence(const QString& name, bool on, Transition::Curve curve, double length,
                              double damping) {
    // Transitions are kept by name and owned by this widget, so they run on while the content they
    // drive is replaced. Names must be unique within one Rebuilt. Curve, length and damping count
    // only on the first call for a name.
    Transition* t = m_transitions.value(name);
    if (!t) {
        t = new Transition(curve, length, damping, this);
        t->setObjectName(name);
        // The first call sets the end state without movement, so a step does not animate when it
        // is first shown. It comes before the connection below, so it cannot trigger a rebuild.
        t->animate(on ? 1 : 0, false);
        m_transitions.insert(name, t);
        connect(t, &Transition::changed, this, [this, t] {
            // A part on its way out stays in the content until its transition rests at 0. This
            // last rebuild then lets the build function leave it out.
            if (!m_building && !t->isRunning() && t->value() <= 0) rebuild();
        });
        return *t;
    }
    // Later calls move toward the new target, as when a permission is granted while the step is on
    // screen.
    t->animate(on ? 1 : 0, mayAnimate(this));
    return *t;
}

QWidget* appearing(QWidget* view, Transition& presence, AppearFrom from) {
    // A part that has fully arrived gets no effect, so a rebuild with nothing moving adds no extra
    // drawing work.
    if (!presence.isRunning() && presence.value() >= 1) return view;
    auto* effect = new AppearEffect(presence, from, view);
    view->setGraphicsEffect(effect);
    // Clearing the graphics effect deletes it, so the guarded pointer turns null and later signals
    // do nothing.
    QPointer<AppearEffect> drawn(effect);
    // The view is the connection's context, so a rebuild that deletes it ends the connection as
    // well. The transition is held by reference and has to outlive the view, which presence()
    // ensures by keeping it in the Rebuilt.
    QObject::connect(&presence, &Transition::changed, view, [view, drawn, &presence] {
        if (drawn && !presence.isRunning() && presence.value() >= 1) view->setGraphicsEffect(nullptr);
    });
    return view;
}

QWidget* title(const QString& titleText, const QString& subtitle) {
    auto* w = new QWidget;
    auto* c = column(w, 6);
    auto* t = label(titleText, font(32, QFont::Normal, true), primary(), true);
    // The heading is found by this name; it is not marked as heard on arrival, so arrivalText()
    // leaves it out.
    t->setObjectName(QStringLiteral("title"));
    c->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto* s = label(subtitle, font(13), secondary(), true);
        s->setObjectName(QStringLiteral("subtitle"));
        heardOnArrival(s);
        c->addWidget(s);
    }
    return w;
}

namespace {
// Shared by the function that marks a part and the one that looks for marks; it is a dynamic
// property, so any widget can carry it without a class of its own.
const char* const arrivalProperty = "talvoren.heardOnArrival";
} // namespace

void heardOnArrival(QWidget* part) {
    part->setProperty(arrivalProperty, true);
}

// Joins the marked parts of a step into one text. Labels give their text, other widgets their
// accessible name, which lets a row of chips be heard as one sentence.
QString arrivalText(const QWidget* step) {
    QStringList parts;
    // Depth first, in the order the parts were added: the order they show in. A part on its way
    // out of a rebuilt part is hidden.
    for (const QWidget* part : step->findChildren<QWidget*>()) {
        // Visibility is asked relative to the step, so the text can be gathered before the step
        // itself is on screen.
        if (!part->property(arrivalProperty).toBool() || !part->isVisibleTo(step)) continue;
        const auto* text = qobject_cast<const QLabel*>(part);
        const QString said = (text ? text->text() : part->accessibleName()).trimmed();
        if (!said.isEmpty()) parts << said;
    }
    return parts.join(QLatin1Char(' '));
}

namespace {

// The round number badge of a step chip, kept as drawn: the waves behind the chips repaint
// bands of it many times a second.
class Badge final : public QLabel {
public:
    explicit Badge(const QString& number) : QLabel(number) {
        setFont(OnboardingKit::font(11, QFont::Bold));
        setAlignment(Qt::AlignCenter);
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const qreal ratio = HomeKit::deviceRatio(p);
        // The cached image is sized in device pixels: at a ratio of 1.5 the 20-point badge needs
        // 30 by 30.
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // Size, pixel ratio and text decide whether the kept image still fits. A move to a screen
        // with another ratio draws it once more.
        if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != ratio || m_drawnText != text()) {
            m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            // With the ratio set on the image, the drawing below keeps using the widget's own
            // coordinates. The inner painter ends with this block, before the image is drawn from.
            m_drawn.setDevicePixelRatio(ratio);
            m_drawn.fill(Qt::transparent);
            QPainter layer(&m_drawn);
            layer.setRenderHint(QPainter::Antialiasing);
            layer.setPen(Qt::NoPen);
            layer.setBrush(alpha(Brand::mint(), 0.15));
            layer.drawEllipse(QRectF(rect()));
            layer.setFont(font());
            // The chip's own rule for ink on a tint: it reads on the tint over the chip's white.
            layer.setPen(Talv::tintInk(Brand::mint(), 0.15, Qt::white));
            layer.drawText(rect(), Qt::AlignCenter, text());
            m_drawnText = text();
        }
        // Only the exposed region is copied, which keeps the frequent partial repaints cheap.
        HomeKit::drawImageIn(p, m_drawn, event->region());
    }
    void hideEvent(QHideEvent* event) override {
        QLabel::hideEvent(event);
        // Frees the image while the badge is hidden. An empty image fails the size check, so the
        // next paint draws it again.
        m_drawn = QImage();
    }

private:
    QImage m_drawn;
    QString m_drawnText;
};

QWidget* stepChip(const QString& number, const QString& key, const QString& text) {
    auto* chip = new Surface;
    chip->setLook(alpha(Qt::white, 0.85), QColor::fromRgbF(0, 0, 0, 0.07f), -1);
    auto* r = row(chip, 7, {10, 6, 10, 6});
    r->addWidget(new Badge(number));
    r->addWidget(label(text, font(12, QFont::Medium), primary()));
    // An empty key leaves the keycap out; of the three chips on the welcome step, only the first
    // has one.
    if (!key.isEmpty()) {
        auto* cap = new Keycap(key, true);
        cap->setObjectName(QStringLiteral("chipKey"));
        r->addWidget(cap);
    }
    return chip;
}

// The application's mark on a mint tile.
class AppIcon final : public QWidget {
public:
    // The size is given once and the drawing scales from the width, so the same class serves any
    // size.
    explicit AppIcon(int size) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), width() * 0.22, width() * 0.22);
        p.fillPath(tile, Brand::mint());
        QSvgRenderer mark(BrandMark::svg(QStringLiteral("#ffffff")));
        // The mark takes 60% of the width at a 3:2 shape, centred. At size 22 that is 13.2 by 8.8,
        // placed at 4.4 across and 6.6 down.
        const qreal w = width() * 0.6;
        mark.render(&p, QRectF((width() - w) / 2, (height() - w * 2 / 3) / 2, w, w * 2 / 3));
    }
};

// A switch drawn in its on position: part of a picture, takes no clicks.
class SwitchPicture final : public QWidget {
public:
    // The drawing below relies on this size: 11 is half the height, which makes the ends of the
    // track round.
    SwitchPicture() { setFixedSize(38, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 11, 11);
        p.fillPath(track, Brand::mint());
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.1f), 0.5));
        p.setBrush(Qt::white);
        // The knob is 18 wide and starts at 38 - 20 = 18, so it leaves a gap of 2 on the right,
        // top and bottom and sits on the on side.
        p.drawEllipse(QRectF(width() - 20, 2, 18, 18));
    }
};

// One permission with its state. Its look, the "Allowed" label and the "Allow" button follow
// `granted` along a short ease-out.
QWidget* permissionCard(Rebuilt& part, const QString& icon, const QString& name, const QString& detail,
                        bool granted, std::function<void()> action) {
    // Two opposite transitions, one for the label and one for the button, so whichever arrives can
    // fade in from its own zero. Both are keyed by the card's name, so two cards in one part need
    // different names.
    Transition& grant =
        part.presence(QStringLiteral("granted:") + name, granted, Transition::Curve::easeOut, 0.25);
    Transition& offer =
        part.presence(QStringLiteral("allow:") + name, !granted, Transition::Curve::easeOut, 0.25);
    auto* card = new Surface;
    card->setObjectName(QStringLiteral("card:") + name);
    auto* r = row(card, 14, {14, 14, 14, 14 + 3});
    auto* symbolHolder = new QWidget;
    symbolHolder->setFixedWidth(34);
    auto* sh = row(symbolHolder, 0);
    auto* iconLabel = symbol(icon, 22, granted ? Brand::mint() : secondary());
    sh->addWidget(iconLabel, 0, Qt::AlignCenter);
    r->addWidget(symbolHolder);
    // Draws the card for any point between the two states. At 0 the white is 0.9 opaque with a
    // 0.04 shadow, at 0.5 it is 0.75 with 0.02, at 1 it is 0.6 without a shadow. The clamp keeps
    // the colours valid if a value runs past either end.
    const auto look = [card, iconLabel, icon, &grant] {
        const qreal g = std::clamp(grant.value(), 0.0, 1.0);
        card->setLook(alpha(Qt::white, 0.9 - 0.3 * g),
                      mix(QColor::fromRgbF(0, 0, 0, 0.08f), alpha(Brand::mint(), 0.45), g), 14,
                      0.04 * (1 - g), 3);
        iconLabel->setPixmap(symbolPixmap(icon, 22, mix(secondary(), Brand::mint(), g)));
    };
    // Called once right away, so a card rebuilt in the middle of a change continues from the
    // present value instead of jumping to the end.
    look();
    // A resting card needs no connection: the next change of state comes with a rebuild, which
    // makes a new card. The card as context ends the connection when it is deleted.
    if (grant.isRunning()) QObject::connect(&grant, &Transition::changed, card, look);
    auto* texts = new QWidget;
    auto* c = column(texts, 2);
    c->addWidget(label(name, font(13, QFont::DemiBold), primary()));
    c->addWidget(label(detail, font(12), secondary(), true));
    r->addWidget(texts, 1);
    // The content follows the new state at once: only the arriving label or button fades in, and
    // the one it replaces is gone with the old card.
    if (granted) {
        auto* allowed = symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Allowed"),
                                    font(12, QFont::DemiBold), Brand::mintOnBackdrop());
        allowed->setObjectName(QStringLiteral("allowed"));
        r->addWidget(appearing(allowed, grant, AppearFrom{{}, 0}));
    } else {
        auto* allow = new Button(QStringLiteral("Allow"), Button::Style::prominent);
        allow->setObjectName(QStringLiteral("allow"));
        QObject::connect(allow, &Button::clicked, allow, [action] { action(); });
        r->addWidget(appearing(allow, offer));
    }
    return card;
}

// Shows the user which switch to look for. The wording depends on whether Allow was already
// clicked, since only then has a request for the settings been made.
QWidget* accessibilityGuide(OnboardingModel& model) {
    auto* guide = new Surface;
    guide->setObjectName(QStringLiteral("accessibilityGuide"));
    guide->setLook(alpha(Brand::mint(), 0.07), Qt::transparent, 14);
    auto* c = column(guide, 8, {14, 14, 14, 14});
    c->addWidget(
        label(model.askedAccessibility()
                  ? QStringLiteral("In the settings window that opened, switch this on:")
                  : QStringLiteral("After you click Allow, your desktop's settings open. Switch this on:"),
              font(12, QFont::DemiBold), primary(), true));
    auto* picture = new Surface;
    picture->setLook(Qt::white, QColor::fromRgbF(0, 0, 0, 0.08f), 9);
    // The picture looks like a real switch, so it lets the mouse through rather than seeming to
    // react to a click.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pr = row(picture, 10, {12, 8, 12, 8});
    pr->addWidget(new AppIcon(22));
    pr->addWidget(label(QStringLiteral("Talvoren"), font(12), primary()));
    pr->addStretch(1);
    pr->addWidget(new SwitchPicture);
    pr->addWidget(symbol(QStringLiteral("hand.point.left.fill"), 16, orange()));
    c->addWidget(picture);
    c->addWidget(
        label(QStringLiteral("Still off? Switch on assistive technologies in your desktop's Accessibility "
                             "settings (the at-spi2-core package provides them) and use an X11 session. "
                             "This page updates by itself."),
              font(12), secondary(), true));
    return guide;
}

} // namespace

// Built once, apart from the row of chips, so a model change does not restart the demo. The order
// in which parts are added is also the order arrivalText() reads them in.
QWidget* welcome(OnboardingModel& model) {
    auto* step = new QWidget;
    auto* c = column(step, 18);
    auto* headline = new QWidget;
    auto* h = column(headline, 0);
    // The first line is the heading the step is heard by; the rest follows it.
    auto* first = label(QStringLiteral("Say it messy."), font(40, QFont::Normal, true), primary());
    first->setObjectName(QStringLiteral("title"));
    h->addWidget(first);
    auto* second =
        label(QStringLiteral("Send it talv."), font(40, QFont::Normal, true, true), Brand::mintText(false));
    heardOnArrival(second);
    h->addWidget(second);
    c->addWidget(headline);
    auto* lead = label(
        QStringLiteral("Talk the way you think. Talvoren turns it into clean, polished text in any app. "
                       "Free, with no account."),
        font(15), secondary(), true);
    heardOnArrival(lead);
    c->addWidget(lead);
    // The demo gets the clock from the services, so a test can set the time it moves by.
    c->addWidget(new DemoReplay(DemoReplay::Script::builtIn(), nullptr, model.services().now));
    // Only this row depends on the model: it names the talk key, which can change while the step
    // exists. The model is held by reference and must outlive the step.
    c->addWidget(new Rebuilt(model, [&model](QVBoxLayout* into) {
        auto* howTo = new QWidget;
        // The chips and arrows as one sentence.
        howTo->setAccessibleName(QStringLiteral("Hold %1, talk, let go.").arg(model.hotkeyLabel()));
        // The mark goes on the row, not on the labels inside, so the sentence is heard once and
        // the single chips are not read out after it.
        heardOnArrival(howTo);
        auto* r = row(howTo, 10);
        r->addWidget(stepChip(QStringLiteral("1"), model.hotkeyLabel(), QStringLiteral("Hold")));
        r->addWidget(symbol(QStringLiteral("arrow.right"), 12, tertiary()));
        r->addWidget(stepChip(QStringLiteral("2"), {}, QStringLiteral("Talk")));
        r->addWidget(symbol(QStringLiteral("arrow.right"), 12, tertiary()));
        r->addWidget(stepChip(QStringLiteral("3"), {}, QStringLiteral("Let go")));
        r->addStretch(1);
        into->addWidget(howTo);
    }));
    c->addStretch(1);
    return step;
}

// Everything on this step follows the model, so the whole content is rebuilt on each change.
// Granting a permission in the system settings reaches the cards by way of the polling in
// PermissionsModel and the model's changed() signal.
QWidget* permissions(OnboardingModel& model) {
    auto* step = new Rebuilt(model, {});
    step->setBuild([&model, step](QVBoxLayout* into) {
        // The content starts with a column without spacing, so the gap between the cards is set
        // here on each build.
        into->setSpacing(14);
        // Read once, so the number in the title and the cards below agree within a build. The
        // speech card exists only while that permission is missing and needed; once it is granted,
        // the title goes from four things to three.
        const bool speechCard = model.showsSpeechCard();
        into->addWidget(
            title(speechCard ? QStringLiteral("Allow four things") : QStringLiteral("Allow three things"),
                  QStringLiteral("Each is asked once. Talvoren only listens while you hold the key, and "
                                 "never reads password fields.")));
        PermissionsModel& p = model.permissions();
        // The action only asks the model. The card changes when the model reports the new state,
        // so a refused request leaves it as it was.
        into->addWidget(permissionCard(*step, QStringLiteral("mic.fill"), QStringLiteral("Microphone"),
                                       QStringLiteral("To hear you while you hold the key."),
                                       p.microphone() == AuthorizationStatus::authorized,
                                       [&model] { model.allowMicrophone(); }));
        into->addWidget(
            permissionCard(*step, QStringLiteral("keyboard"), QStringLiteral("Accessibility"),
                           QStringLiteral("To notice your key in any app and type the text for you."),
                           p.accessibility(), [&model] { model.allowAccessibility(); }));
        into->addWidget(permissionCard(*step, QStringLiteral("keyboard.badge.ellipsis"),
                                       QStringLiteral("Input Simulation"),
                                       QStringLiteral("To type the finished text into the app you're using."),
                                       model.inputSimulation(), [&model] { model.allowInputSimulation(); }));
        if (speechCard)
            into->addWidget(permissionCard(*step, QStringLiteral("waveform"),
                                           QStringLiteral("Speech Recognition"),
                                           QStringLiteral("For the free built-in engine on this computer."),
                                           p.speech(), [&model] { model.allowSpeech(); }));
        // "All set" grows in and shrinks away again; the guide fades in.
        const bool done = model.permissionsDone();
        // Both transitions are updated on every build, even when their part is not shown, so they
        // start from the right side when the state flips.
        Transition& allSet = step->presence(QStringLiteral("allSet"), done, Transition::Curve::easeOut, 0.3);
        Transition& guide = step->presence(QStringLiteral("guide"), !done && !p.accessibility(),
                                           Transition::Curve::easeOut, 0.3);
        // Tests the transition, not the state, so the line stays while it shrinks away after a
        // permission is lost. The guide below tests the state and leaves at once.
        if (shown(allSet)) {
            // Gone back to, the step stays: it says nothing of moving on.
            auto* moving = symbolLabel(QStringLiteral("checkmark.circle.fill"),
                                       model.movesOn() ? QStringLiteral("All set. Moving on…")
                                                       : QStringLiteral("All set."),
                                       font(13, QFont::DemiBold), Brand::mintOnBackdrop());
            moving->setObjectName(QStringLiteral("allSet"));
            // Together with the left alignment this keeps the line at its natural width, so it
            // does not stretch across the column.
            moving->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
            into->addWidget(appearing(moving, allSet, AppearFrom{{}, 0.96}), 0, Qt::AlignLeft);
        }
        if (!done && !p.accessibility()) into->addWidget(appearing(accessibilityGuide(model), guide));
        // Takes up the spare height, so the cards stay at the top when the guide or the speech
        // card goes.
        into->addStretch(1);
    });
    return step;
}

} // namespace talvoren::OnboardingSteps
