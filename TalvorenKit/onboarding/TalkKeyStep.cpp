// The Talk key step: choose the key and see that the program notices it.
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingSteps.h"
#include "settings/AppSettings.h"
#include "settings/RawEnum.h"
#include "settings/TalkKeys.h"
#include "ui/Brand.h"
#include "ui/FlowLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvoren::OnboardingSteps {

using namespace OnboardingKit;

namespace {

// Works from three states of fnAction(): "nothing" returns early with a mint line, another known
// action gives an orange warning that names it, and no value, when the setting can't be read off,
// gives a mint tip worded as a possibility. The widget comes back without a parent, so the caller
// has to put it into a layout.
QWidget* fnAdvice(OnboardingModel& model) {
    const auto action = model.permissions().fnAction();
    if (action && *action == FnKeyAction::nothing) {
        auto* free =
            symbolLabel(QStringLiteral("checkmark.seal.fill"),
                        QStringLiteral("Your fn key is free for Talvoren."), font(12), Brand::mint());
        free->setObjectName(QStringLiteral("fnFree"));
        return free;
    }
    // The harmless "nothing" has already returned, so a value at this point means fn also does
    // something else. With emoji set, warning is true and the heading reads "Right now the fn key
    // opens the emoji picker."
    const bool warning = action.has_value();
    // Stays empty when the action is unknown; the heading reads it only when warning is true, so
    // the gap never shows.
    QString what;
    if (action) {
        switch (*action) {
        case FnKeyAction::inputSource:
            what = QStringLiteral("switches your keyboard language");
            break;
        case FnKeyAction::emoji:
            what = QStringLiteral("opens the emoji picker");
            break;
        case FnKeyAction::dictation:
            what = QStringLiteral("starts the system's own dictation");
            break;
        // Catches the actions without wording of their own, so the warning sentence still has an
        // ending.
        default:
            what = QStringLiteral("does something else");
            break;
        }
    }
    const QColor tint = warning ? orange() : Brand::mint();
    auto* box = new Surface;
    box->setObjectName(warning ? QStringLiteral("fnWarning") : QStringLiteral("fnTip"));
    box->setLook(alpha(tint, 0.09), Qt::transparent, 12);
    auto* r = row(box, 10, {12, 12, 12, 12});
    r->addWidget(
        symbol(warning ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("lightbulb"), 16,
               tint),
        0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* c = column(texts, 3);
    c->addWidget(label(warning ? QStringLiteral("Right now the fn key ") + what + QLatin1Char('.')
                               : QStringLiteral("If something else happens when you let go of fn:"),
                       font(12, QFont::DemiBold), primary(), true));
    c->addWidget(label(QStringLiteral("In Keyboard settings, take fn out of that shortcut, or pick Right Alt "
                                      "below."),
                       font(12), primary(), true));
    r->addWidget(texts, 1);
    auto* open = new Button(QStringLiteral("Open Keyboard Settings"), Button::Style::standard);
    // The button is the connection's context, so the connection goes when a rebuild deletes the
    // button. The model is held by reference and has to outlive it.
    QObject::connect(open, &Button::clicked, open,
                     [&model] { Permissions::openKeyboardSettings(*model.services().system); });
    r->addWidget(open, 0, Qt::AlignTop);
    return box;
}

} // namespace

// Two parts of the step follow the model separately: keyStateChanged drives the big key and the
// status beside it, while the chips and the fn advice sit in a Rebuilt of their own. The model is
// captured by reference throughout, so it must outlive the returned widget.
QWidget* talkKey(OnboardingModel& model) {
    auto* step = new QWidget;
    auto* c = column(step, 16);
    c->addWidget(title(QStringLiteral("Your talk key"),
                       QStringLiteral("Hold it to talk, let go to insert. Tap it once for hands-free.")));

    auto* keyRow = new QWidget;
    auto* kr = row(keyRow, 22, {0, 6, 0, 6});
    // Made before the status and the chips because later lambdas capture the pointer: the one on
    // keyStateChanged and the chips' build both relabel it.
    auto* cap = new Keycap(model.hotkeyLabel(), false);
    cap->setObjectName(QStringLiteral("bigKey"));
    kr->addWidget(cap);
    // Starts with an empty build because the real one needs the status pointer itself, to ask for
    // its transitions; setBuild hands it over once the object exists.
    auto* status = new Rebuilt(model, {});
    status->setBuild([&model, status](QVBoxLayout* into) {
        into->setSpacing(6);
        // Pairs with the stretch at the end of this build, which centres the lines vertically
        // beside the key.
        into->addStretch(1);
        // "It works." grows in from nothing with a lively spring; the prompt fades back in.
        Transition& works =
            status->presence(QStringLiteral("works"), model.keyWorks(), Transition::Curve::spring, 0.35, 0.7);
        // Both transitions are told their state on each build, before the branch, with opposite
        // flags. Asking for one only inside its own branch would leave it unaware that its text
        // had gone, and it could not start afresh when the text returns.
        Transition& prompt = status->presence(QStringLiteral("prompt"), !model.keyWorks(),
                                              Transition::Curve::spring, 0.35, 0.7);
        if (model.keyWorks()) {
            auto* itWorks = symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("It works."),
                                        font(15, QFont::DemiBold), Brand::mint());
            itWorks->setObjectName(QStringLiteral("itWorks"));
            // Maximum keeps the label from growing past its size hint, so with the left alignment
            // below it stays as wide as its words instead of filling the row.
            itWorks->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
            into->addWidget(appearing(itWorks, works, AppearFrom{{}, 0.00001}), 0, Qt::AlignLeft);
            into->addWidget(appearing(
                label(QStringLiteral("That's the key you'll hold to talk."), font(13), secondary()), works));
        } else {
            into->addWidget(appearing(
                label(QStringLiteral("Press it now to check."), font(15, QFont::DemiBold), primary()),
                prompt));
            // Compares the key that really serves, not the saved choice: the hint about a missing
            // fn key appears only while fn is the one being listened for.
            into->addWidget(
                appearing(label(TalkKeys::working(model.settings().hotkey()) == HotkeyKey::fn
                                    ? QStringLiteral("No fn key on your keyboard? Pick Right Alt below.")
                                    : QStringLiteral("Pick a different key below any time."),
                                font(13), secondary()),
                          prompt));
        }
        into->addStretch(1);
    });
    status->setObjectName(QStringLiteral("keyStatus"));
    kr->addWidget(status, 1);
    c->addWidget(keyRow);
    // One signal covers press, release and the outcome of the check, so the cap and the status
    // text are refreshed together from the model's current state.
    QObject::connect(&model, &OnboardingModel::keyStateChanged, cap, [cap, status, &model] {
        cap->setPressed(model.keyDown());
        cap->setLabel(model.hotkeyLabel());
        status->rebuild();
    });

    // Relabels the big key as well as rebuilding the chips, so a newly chosen key shows there
    // without waiting for a key press.
    c->addWidget(new Rebuilt(model, [&model, cap](QVBoxLayout* into) {
        into->setSpacing(16);
        cap->setLabel(model.hotkeyLabel());
        auto* chips = new QWidget;
        // Seven keys wrap onto a second line where the step is narrow.
        auto* r = new FlowLayout(8, chips);
        // Take a saved choice of fn on a keyboard without it: working(fn) gives right Ctrl, so fn
        // gets no chip and the right Ctrl chip is the one marked as chosen.
        for (const HotkeyKey hotkey : allCases<HotkeyKey>()) {
            // Only keys this keyboard has are offered (Settings says the same of the others).
            if (TalkKeys::working(hotkey) != hotkey) continue;
            // The key that talks: a choice this keyboard lacks is served by right Ctrl.
            const bool chosen = TalkKeys::working(model.settings().hotkey()) == hotkey;
            auto* chip = new Chip;
            chip->setObjectName(QStringLiteral("keyChip:") + OnboardingModel::keyLabel(hotkey));
            chip->setAccessibleName(OnboardingModel::keyLabel(hotkey));
            chip->setChoice(chosen, true);
            chip->setLook(chosen ? alpha(Brand::mint(), 0.18) : alpha(Qt::white, 0.8),
                          chosen ? Brand::mint() : QColor::fromRgbF(0, 0, 0, 0.1f), -1);
            auto* cr = row(chip, 0, {12, 7, 12, 7});
            cr->addWidget(label(OnboardingModel::keyLabel(hotkey), font(12, QFont::Medium), primary()));
            // The key is copied into the lambda because the loop variable is gone by the time of a
            // click; the model is captured by reference.
            QObject::connect(chip, &Chip::clicked, chip, [&model, hotkey] { model.chooseHotkey(hotkey); });
            r->addWidget(chip);
        }
        into->addWidget(chips);
        // Advice is tied to the serving key, so a saved fn that this keyboard lacks brings none.
        // It is made anew on each build and so reads the current fn setting then.
        if (TalkKeys::working(model.settings().hotkey()) == HotkeyKey::fn) into->addWidget(fnAdvice(model));
    }));
    // Takes up the spare height, which keeps the parts above together at the top.
    c->addStretch(1);
    return step;
}

} // namespace talvoren::OnboardingSteps
