// The First dictation step: a real dictation into a practice box, noticed through the history.
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingSteps.h"
#include "settings/HistoryStore.h"
#include "ui/Brand.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace talvoren::OnboardingSteps {

using namespace OnboardingKit;

namespace {

// The editor of the practice box with its placeholder; clicks go through the placeholder.
class PracticeBox final : public QPlainTextEdit {
public:
    PracticeBox() {
        setObjectName(QStringLiteral("practice"));
        setFont(OnboardingKit::font(13));
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: 1px solid rgba(0,0,0,26);"
                                     " border-radius: 14px; padding: 6px; color: #1a1a1a; }"));
        m_placeholder =
            label(QStringLiteral("Click here first…"), OnboardingKit::font(13), secondary(), false, this);
        m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_placeholder->move(16, 14);
        m_placeholder->adjustSize();
        connect(this, &QPlainTextEdit::textChanged, this,
                [this] { m_placeholder->setVisible(toPlainText().isEmpty()); });
    }

private:
    QLabel* m_placeholder;
};

// The success check mark's mint glow and its bounce, drawn around the mark (beyond its own
// bounds, so the row keeps the mark's 40 pt), fading in with the success view. One effect does
// all three: Qt draws no effect inside another.
class CelebrationEffect final : public QGraphicsEffect {
public:
    CelebrationEffect(const Transition& bounce, const Transition& arrival, QObject* parent)
        : QGraphicsEffect(parent), m_bounce(bounce), m_arrival(arrival) {
        connect(&m_bounce, &Transition::changed, this, &QGraphicsEffect::update);
        connect(&m_arrival, &Transition::changed, this, &QGraphicsEffect::update);
    }
    // The mark's size along the bounce: up and back, with a small dip where the spring overshoots.
    static qreal scale(double bounce) {
        return 1 + 0.2 * std::sin(std::numbers::pi * std::clamp(bounce, 0.0, 2.0));
    }

    // How far the glow reaches beyond the mark.
    static constexpr int reach = 12;

    QRectF boundingRectFor(const QRectF& rect) const override {
        return rect.adjusted(-2 * reach, -2 * reach, 2 * reach, 2 * reach);
    }

protected:
    void draw(QPainter* painter) override {
        const QRectF mark = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF centre = mark.center();
        const qreal s = scale(m_bounce.value());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setOpacity(painter->opacity() * std::clamp(m_arrival.value(), 0.0, 1.0));
        // A soft shadow of the round mark: mint at 40%, fading out 12 pt beyond its edge. It
        // stays put while the mark bounces, inside the room its row keeps for it.
        const qreal radius = mark.width() / 2 + reach;
        QRadialGradient glow(centre, radius);
        const QColor mint = Brand::mint();
        glow.setColorAt(0, alpha(mint, 0.4));
        glow.setColorAt((radius - 16) / radius, alpha(mint, 0.34));
        glow.setColorAt((radius - 8) / radius, alpha(mint, 0.12));
        glow.setColorAt(1, alpha(mint, 0));
        painter->setPen(Qt::NoPen);
        painter->setBrush(glow);
        painter->drawEllipse(centre, radius, radius);
        painter->translate(centre);
        painter->scale(s, s);
        painter->translate(-centre);
        // Through a picture of the mark, which keeps the painter's state in every kind of drawing.
        QPoint at;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
        painter->drawPixmap(at, picture);
        painter->restore();
    }

private:
    const Transition& m_bounce;
    const Transition& m_arrival;
};

const QString clickAndHold = QStringLiteral("Click in the box, hold");
const QString andSay = QStringLiteral("and say:");
const QString sentence = QStringLiteral("“um, hey, this is my first dictation, no wait, my first test”");
const QString heading = QStringLiteral("Your first dictation");
const QString thenLetGo = QStringLiteral("Then let go and watch the ums disappear.");

void instructions(OnboardingModel& model, QVBoxLayout* into) {
    into->setSpacing(14);
    into->addWidget(title(heading, {}));
    auto* line = new QWidget;
    auto* r = row(line, 6);
    r->addWidget(label(clickAndHold, font(15), primary()));
    r->addWidget(new Keycap(model.hotkeyLabel(), true));
    r->addWidget(label(andSay, font(15), primary()));
    r->addStretch(1);
    into->addWidget(line);
    into->addWidget(label(sentence, font(15, QFont::Normal, true, true), Brand::mintText(false), true));
    into->addWidget(label(thenLetGo, font(15), primary()));
}

// The success view, its parts fading in with `arrival` each on its own.
void successView(const HistoryItem& item, const Transition& bounce, Transition& arrival, QVBoxLayout* into) {
    into->setSpacing(14);
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("success"));
    // Room round the mark for its glow, which a parent would cut to its own edges.
    auto* r =
        row(head, 14, {CelebrationEffect::reach, CelebrationEffect::reach, 0, CelebrationEffect::reach});
    auto* mark = symbol(QStringLiteral("checkmark.circle.fill"), 40, Brand::mint());
    mark->setObjectName(QStringLiteral("checkMark"));
    mark->setGraphicsEffect(new CelebrationEffect(bounce, arrival, mark));
    r->addWidget(mark);
    auto* texts = new QWidget;
    auto* c = column(texts, 2);
    c->addWidget(label(QStringLiteral("You just dictated."), font(32, QFont::Normal, true), primary()));
    auto* latency = label(OnboardingModel::latencyLine(item.latencyMs), font(13), secondary());
    latency->setObjectName(QStringLiteral("latency"));
    c->addWidget(latency);
    r->addWidget(appearing(texts, arrival), 1);
    into->addWidget(head);
    auto* card = new Surface;
    card->setLook(Qt::white, alpha(Brand::mint(), 0.4), 14);
    auto* cc = column(card, 0, {16, 16, 16, 16});
    auto* text = label(QStringLiteral("“") + item.text + QStringLiteral("”"), font(15, QFont::Normal, true),
                       primary(), true);
    text->setObjectName(QStringLiteral("typed"));
    cc->addWidget(text);
    into->addWidget(appearing(card, arrival));
    into->addWidget(appearing(
        label(QStringLiteral("Try it once more in the box, or continue."), font(12), secondary()), arrival));
}

} // namespace

QWidget* tryIt(OnboardingModel& model) {
    auto* step = new QWidget;
    auto* c = column(step, 14);
    auto* box = new PracticeBox;
    // The box has the focus as the step arrives, and Tab never stops on the lines above it: it is
    // heard by the step's heading and says what to say into it.
    box->setAccessibleName(heading);
    box->setAccessibleDescription(
        QStringLiteral("%1 %2 %3 %4 %5").arg(clickAndHold, model.hotkeyLabel(), andSay, sentence, thenLetGo));
    // The check mark bounces each time `celebrate` flips; the bounce outlives rebuilds of the view.
    auto* bounce = new Transition(Transition::Curve::spring, 0.5, 0.55, step);
    bounce->setObjectName(QStringLiteral("bounce"));
    bounce->animate(1, false);
    QObject::connect(&model, &OnboardingModel::celebrateChanged, bounce, [bounce, step] {
        bounce->animate(0, false);
        bounce->animate(1, mayAnimate(step));
    });
    auto* top = new Rebuilt(model, {});
    bool wasSucceeded = false;
    top->setBuild([&model, top, bounce, wasSucceeded](QVBoxLayout* into) mutable {
        const bool ok = model.succeeded();
        Transition& arrived =
            top->presence(QStringLiteral("succeeded"), ok, Transition::Curve::spring, 0.45, 0.8);
        if (ok) {
            successView(*model.newestItem(), *bounce, arrived, into);
            // The check mark celebrates when the success view comes into view, not on later takes.
            if (!wasSucceeded) model.flipCelebrate();
        } else {
            instructions(model, into);
        }
        wasSucceeded = ok;
        // A dictation that went elsewhere (no field had the focus, or another app had it) is
        // no success, and the step says where it went.
        if (const std::optional<HistoryItem> stray = model.strayItem()) {
            auto* where = symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                      OnboardingModel::strayLine(stray->appName, model.hotkeyLabel()),
                                      font(12), orange(), true);
            where->setObjectName(QStringLiteral("wentElsewhere"));
            into->addWidget(where);
        }
    });
    // The box shrinks along the same spring as the success view comes in.
    const Transition& arrived = *top->transition(QStringLiteral("succeeded"));
    const auto boxHeight = [box, &arrived] { box->setFixedHeight(qRound(110 - 40 * arrived.value())); };
    boxHeight();
    QObject::connect(&arrived, &Transition::changed, box, boxHeight);
    c->addWidget(top);
    box->setPlainText(model.practice());
    QObject::connect(box, &QPlainTextEdit::textChanged, box,
                     [&model, box] { model.setPractice(box->toPlainText()); });
    c->addWidget(box);
    // The words go where the focus is: the box has it from the start, once it is in the window
    // (shown a turn later, and taking the focus then if the window is not active yet).
    QTimer::singleShot(0, box, [box] { box->setFocus(Qt::OtherFocusReason); });
    c->addWidget(new Rebuilt(model, [&model](QVBoxLayout* into) {
        if (model.permissionsDone()) return;
        auto* warning = symbolLabel(
            QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Some permissions are still missing, so this won't work yet. Go back to "
                           "Permissions."),
            font(12), orange(), true);
        warning->setObjectName(QStringLiteral("missingPermissions"));
        into->addWidget(warning);
    }));
    c->addStretch(1);
    return step;
}

} // namespace talvoren::OnboardingSteps
