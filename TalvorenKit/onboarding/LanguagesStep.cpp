// The Your languages step: the languages the user speaks and the one the text is written in.
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingSteps.h"
#include "settings/AppSettings.h"
#include "ui/Brand.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvoren::OnboardingSteps {

using namespace OnboardingKit;

namespace {

// The chip keeps the look it was built with: a click only tells the model, so a new choice shows
// once languages() builds the chips again. The model is held by reference and must outlive the
// chip.
QWidget* languageChip(OnboardingModel& model, const QString& code, bool chosen) {
    auto* chip = new Chip;
    chip->setObjectName(QStringLiteral("lang:") + code);
    chip->setAccessibleName(OnboardingModel::displayName(code));
    // Called for a language that is not chosen as well: it gives the optional a value, and that is
    // what turns the chip from a plain button into a check box for assistive technologies.
    chip->setChoice(chosen, false);
    chip->setLook(chosen ? alpha(Brand::mint(), 0.14) : alpha(Qt::white, 0.85),
                  chosen ? Brand::mint() : QColor::fromRgbF(0, 0, 0, 0.08f), 10);
    auto* r = row(chip, 6, {10, 8, 10, 8});
    r->addWidget(chosen ? symbol(QStringLiteral("checkmark.circle.fill"), 14, Brand::mint())
                        : symbol(QStringLiteral("circle"), 14, secondary()));
    auto* name = label(OnboardingModel::displayName(code), font(13), primary());
    r->addWidget(name, 1);
    QObject::connect(chip, &Chip::clicked, chip, [&model, code] { model.toggleSpoken(code); });
    return chip;
}

QWidget* moreMenu(OnboardingModel& model) {
    auto* more = new QToolButton;
    more->setObjectName(QStringLiteral("moreLanguages"));
    more->setText(QStringLiteral("More…"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton { padding: 8px 10px; color: %1; border: none; font-weight: 600; }"
                                       "QToolButton::menu-indicator { image: none; }")
                            .arg(Brand::mintOnBackdrop().name()));
    // The button is made the menu's parent because setMenu() takes no ownership; this way the menu
    // goes when the button does.
    auto* menu = new QMenu(more);
    const QStringList spoken = model.settings().spokenLanguages();
    for (const QString& code : OnboardingModel::menuLanguages()) {
        QAction* action = menu->addAction(OnboardingModel::displayName(code));
        action->setCheckable(true);
        action->setChecked(spoken.contains(code));
        action->setData(code);
        // The checked flag of the signal is ignored, as the model flips the language itself. The
        // code is captured by value because the loop's reference is gone by the time an entry is
        // picked.
        QObject::connect(action, &QAction::triggered, more, [&model, code] { model.toggleSpoken(code); });
    }
    more->setMenu(menu);
    return more;
}

QWidget* example(const QString& outputLanguage) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("example"));
    auto* r = row(w, 8);
    r->addWidget(symbol(QStringLiteral("text.bubble"), 14, Brand::mint()), 0, Qt::AlignTop);
    // The result is escaped before it enters the markup, so a < or & in it shows as typed instead
    // of being read as a tag or entity.
    auto* text = label(
        QStringLiteral("<span style='color: rgba(0,0,0,0.5)'>You say </span>“kal meeting hai, deck ready "
                       "rakhna”<span style='color: rgba(0,0,0,0.5)'>&nbsp;&nbsp;→&nbsp;&nbsp;Talvoren types "
                       "</span><b>%1</b>")
            .arg(OnboardingModel::exampleResult(outputLanguage).toHtmlEscaped()),
        font(12), primary(), true);
    text->setTextFormat(Qt::RichText);
    r->addWidget(text, 1);
    return w;
}

} // namespace

// Settings are read inside the builder, so each run of it starts from the current languages,
// shortcut and output language. It holds the model by reference, so the model has to outlive the
// returned widget.
QWidget* languages(OnboardingModel& model) {
    return new Rebuilt(model, [&model](QVBoxLayout* into) {
        into->setSpacing(16);
        AppSettings& settings = model.settings();
        const std::optional<KeyCombo> writeIn = settings.shortcut(ShortcutAction::writeIn);
        into->addWidget(title(
            QStringLiteral("Which languages do you speak?"),
            QStringLiteral("Include the ones you mix: Hinglish is Hindi + English. Talvoren listens for "
                           "these only. Change them anytime") +
                (writeIn ? QStringLiteral(", or press %1 while you work.").arg(writeIn->label())
                         : QStringLiteral("."))));
        const QStringList spoken = settings.spokenLanguages();
        auto* grid = new QWidget;
        auto* g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        // With these gaps four columns get (512 − 24) / 4 = 122 pt each, while five would get (512
        // − 32) / 5 = 96, under the minimum.
        g->setSpacing(8);
        // As many columns of at least 104 pt as the 512 pt wide step area holds.
        const int columns = 4;
        int i = 0;
        for (const QString& code : model.chipLanguages()) {
            g->addWidget(languageChip(model, code, spoken.contains(code)), i / columns, i % columns);
            ++i;
        }
        // After the loop i equals the number of chips, so the menu takes the next free cell: after
        // 7 chips row 1, column 3; after 8 it opens row 2 at column 0.
        g->addWidget(moreMenu(model), i / columns, i % columns, Qt::AlignLeft);
        for (int c = 0; c < columns; ++c)
            g->setColumnStretch(c, 1);
        into->addWidget(grid);

        auto* box = new Surface;
        box->setObjectName(QStringLiteral("outputBox"));
        box->setLook(alpha(Qt::white, 0.85), Qt::transparent, 12);
        auto* c = column(box, 8, {14, 14, 14, 14});
        c->addWidget(label(QStringLiteral("Write my words in"), font(13, QFont::DemiBold), primary()));
        const QString current = settings.outputLanguage();
        for (const auto& [tag, text] : OnboardingModel::writeChoices(spoken, current)) {
            auto* choice = new Chip;
            choice->setObjectName(QStringLiteral("write:") + text);
            choice->setAccessibleName(text);
            auto* r = row(choice, 6);
            const bool selected = tag == current;
            // One tag matches the current output language at a time, hence an exclusive choice,
            // announced as a radio button.
            choice->setChoice(selected, true);
            r->addWidget(selected ? symbol(QStringLiteral("largecircle.fill.circle"), 14, Brand::mint())
                                  : symbol(QStringLiteral("circle"), 14, secondary()));
            r->addWidget(label(text, font(13), primary()));
            r->addStretch(1);
            // A plain copy, because a structured binding cannot be captured by a lambda before
            // C++20, and the click comes long after the loop has ended.
            const QString value = tag;
            QObject::connect(choice, &Chip::clicked, choice,
                             [&settings, value] { settings.setOutputLanguage(value); });
            c->addWidget(choice);
        }
        // The sample sentence mixes Hindi and English, so it is shown just to those who picked
        // both.
        if (spoken.contains(QStringLiteral("hi")) && spoken.contains(QStringLiteral("en")))
            c->addWidget(example(current));
        into->addWidget(box);
        into->addStretch(1);
    });
}

} // namespace talvoren::OnboardingSteps
