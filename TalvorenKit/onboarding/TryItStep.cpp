// The First dictation step: a real dictation into a practice box, noticed through the history.
#include "home/Brand.h"
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingSteps.h"
#include "settings/HistoryStore.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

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
            label(QStringLiteral("Click here first…"), OnboardingKit::font(13), tertiary(), false, this);
        m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_placeholder->move(16, 14);
        m_placeholder->adjustSize();
        connect(this, &QPlainTextEdit::textChanged, this,
                [this] { m_placeholder->setVisible(toPlainText().isEmpty()); });
    }

private:
    QLabel* m_placeholder;
};

void instructions(OnboardingModel& model, QVBoxLayout* into) {
    into->setSpacing(14);
    into->addWidget(title(QStringLiteral("Your first dictation"), {}));
    auto* line = new QWidget;
    auto* r = row(line, 6);
    r->addWidget(label(QStringLiteral("Click in the box, hold"), font(15), primary()));
    r->addWidget(new Keycap(model.hotkeyLabel(), true));
    r->addWidget(label(QStringLiteral("and say:"), font(15), primary()));
    r->addStretch(1);
    into->addWidget(line);
    into->addWidget(label(QStringLiteral("“um, hey, this is my first dictation, no wait, my first test”"),
                          font(15, QFont::Normal, true, true), Brand::mintText(false), true));
    into->addWidget(label(QStringLiteral("Then let go and watch the ums disappear."), font(15), primary()));
}

void success(OnboardingModel& model, const HistoryItem& item, QVBoxLayout* into) {
    into->setSpacing(14);
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("success"));
    auto* r = row(head, 14);
    r->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), 40, Brand::mint()));
    auto* texts = new QWidget;
    auto* c = column(texts, 2);
    c->addWidget(label(QStringLiteral("You just dictated."), font(32, QFont::Normal, true), primary()));
    auto* latency = label(OnboardingModel::latencyLine(item.latencyMs), font(13), secondary());
    latency->setObjectName(QStringLiteral("latency"));
    c->addWidget(latency);
    r->addWidget(texts, 1);
    into->addWidget(head);
    auto* card = new Surface;
    card->setLook(Qt::white, alpha(Brand::mint(), 0.4), 14);
    auto* cc = column(card, 0, {16, 16, 16, 16});
    auto* text = label(QStringLiteral("“") + item.text + QStringLiteral("”"), font(15, QFont::Normal, true),
                       primary(), true);
    text->setObjectName(QStringLiteral("typed"));
    cc->addWidget(text);
    into->addWidget(card);
    into->addWidget(
        label(QStringLiteral("Try it once more in the box, or continue."), font(12), secondary()));
    Q_UNUSED(model);
}

} // namespace

QWidget* tryIt(OnboardingModel& model) {
    auto* step = new QWidget;
    auto* c = column(step, 14);
    auto* box = new PracticeBox;
    bool wasSucceeded = false;
    auto* top = new Rebuilt(model, [&model, box, wasSucceeded](QVBoxLayout* into) mutable {
        const bool ok = model.succeeded();
        if (ok) {
            success(model, *model.newestItem(), into);
            // The check mark celebrates when the success view comes into view, not on later takes.
            if (!wasSucceeded) model.flipCelebrate();
        } else {
            instructions(model, into);
        }
        wasSucceeded = ok;
        box->setFixedHeight(ok ? 70 : 110);
    });
    c->addWidget(top);
    box->setPlainText(model.practice());
    QObject::connect(box, &QPlainTextEdit::textChanged, box,
                     [&model, box] { model.setPractice(box->toPlainText()); });
    c->addWidget(box);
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
