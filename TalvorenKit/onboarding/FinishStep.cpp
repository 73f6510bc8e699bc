// The Finish step: the keys to remember, three switches and the optional accuracy upgrade.
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingSteps.h"
#include "settings/AppSettings.h"
#include "settings/Provider.h"
#include "settings/TalkKeys.h"
#include "settings/TrayPresence.h"
#include "ui/Brand.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvoren::OnboardingSteps {

using namespace OnboardingKit;

namespace {

// The host is the link's visible text and the page is what the click opens, so the two have to
// change together. The prefix appears only in the field's placeholder.
const QString groqKeysHost = QStringLiteral("console.groq.com");
const QString groqKeysPage = QStringLiteral("https://console.groq.com/keys");
const QString groqKeyPrefix = QStringLiteral("gsk_");

// One row of the cheat sheet; its caps go in a column of their own, added to `capColumns` so the
// rows can share one width.
QWidget* cheat(const QStringList& keys, const QString& titleText, const QString& detail, const QColor& color,
               QList<QWidget*>& capColumns) {
    // The row is made without a parent; the layout the caller adds it to takes ownership.
    auto* r = new Surface;
    r->setLook(alpha(Qt::white, 0.85), QColor::fromRgbF(0, 0, 0, 0.06f), 12);
    // No Tab reaches the rows: the keys are told as the step arrives.
    r->setAccessibleName(
        QStringLiteral("%1: %2. %3").arg(titleText, keys.join(QStringLiteral(" + ")), detail));
    heardOnArrival(r);
    auto* l = row(r, 12, {12, 9, 12, 9});
    auto* dot = new Surface;
    dot->setFixedSize(8, 8);
    dot->setLook(color, Qt::transparent, 4);
    l->addWidget(dot);
    auto* caps = new QWidget;
    // The column is still empty here. Only its pointer is stored, and the caller measures it once
    // all the rows are filled.
    capColumns << caps;
    auto* cr = row(caps, 4);
    for (int i = 0; i < keys.size(); ++i) {
        // The plus goes before every cap but the first: one key gets none, two keys get one
        // between them.
        if (i > 0) cr->addWidget(label(QStringLiteral("+"), font(10), secondary()));
        cr->addWidget(new Keycap(keys.at(i), true));
    }
    // The caller may fix the column wider than its caps need; the stretch takes up that room on
    // the right, so the caps stay at the left edge.
    cr->addStretch(1);
    l->addWidget(caps);
    auto* texts = new QWidget;
    auto* c = column(texts, 0);
    c->addWidget(label(titleText, font(12, QFont::DemiBold), primary()));
    c->addWidget(label(detail, font(10), secondary()));
    l->addWidget(texts, 1);
    return r;
}

// Builds the key panel once. The model holds the draft, the running check and its outcome: edits
// go to it through the connections below, and its changed signal brings the new state back to the
// button and the field. The lambdas hold the model by reference, so it must outlive these widgets.
QWidget* upgrade(OnboardingModel& model) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("upgrade"));
    auto* c = column(w, 8, {0, 8, 0, 0});
    c->addWidget(label(
        QStringLiteral("Groq Whisper is the most accurate engine (about 0.3 s per dictation). The key is "
                       "free and takes a minute."),
        font(12), secondary(), true));
    auto* linkRow = new QWidget;
    auto* lr = row(linkRow, 6);
    lr->addWidget(label(QStringLiteral("1."), font(12), primary()));
    auto* link = new Button(QStringLiteral("Get your free key at ") + groqKeysHost + QStringLiteral(" →"),
                            Button::Style::link);
    QObject::connect(link, &Button::clicked, link, [&model] {
        // The opener may be unset, and calling an empty std::function would throw; without one the
        // click does nothing.
        if (model.services().openUrl) model.services().openUrl(groqKeysPage);
    });
    lr->addWidget(link);
    lr->addStretch(1);
    c->addWidget(linkRow);

    auto* keyRow = new QWidget;
    auto* kr = row(keyRow, 6);
    kr->addWidget(label(QStringLiteral("2."), font(12), primary()));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("groqKey"));
    field->setAccessibleName(QStringLiteral("Groq API key"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("Paste it here (starts with ") + groqKeyPrefix +
                              QStringLiteral(")"));
    // The draft lives in the model, so a field built anew starts with what was typed before.
    field->setText(model.keyDraft());
    kr->addWidget(field, 1);
    auto* check = new Button(QStringLiteral("Check"), Button::Style::standard);
    check->setObjectName(QStringLiteral("checkKey"));
    kr->addWidget(check);
    c->addWidget(keyRow);
    const auto refresh = [&model, check] {
        check->setText(model.testingKey() ? QStringLiteral("Checking…") : QStringLiteral("Check"));
        check->setEnabled(model.canSaveKey());
    };
    // The signal reports only later changes, so the button's first text and enabled state are set
    // by hand.
    refresh();
    QObject::connect(&model, &OnboardingModel::changed, check, refresh);
    // textEdited fires for the user's edits but not for setText, so the write-back from the model
    // further down can't return here as a new draft.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&model](const QString& text) { model.setKeyDraft(text); });
    // A partly typed key stays a draft: only Check or Return stores it.
    QObject::connect(field, &QLineEdit::returnPressed, field, [&model] { model.saveAndTestKey(); });
    QObject::connect(check, &Button::clicked, check, [&model] { model.saveAndTestKey(); });
    // Brings in drafts changed elsewhere. The comparison matters: setText moves the cursor to the
    // end, so writing back an identical text would throw the cursor out of place while someone
    // types in the middle of the key.
    QObject::connect(&model, &OnboardingModel::changed, field, [&model, field] {
        if (field->text() != model.keyDraft()) field->setText(model.keyDraft());
    });

    c->addWidget(new Rebuilt(model, [&model](QVBoxLayout* into) {
        into->setSpacing(8);
        // No status means no line at all, so nothing takes up space before there is an outcome to
        // show.
        if (const auto status = model.keyStatus()) {
            auto* line = label(
                *status, font(12),
                status->startsWith(QStringLiteral("✓")) ? Brand::mint() : QColor(0xD7, 0x26, 0x1E), true);
            line->setObjectName(QStringLiteral("keyOutcome"));
            into->addWidget(line);
        }
        // The way back is offered only while Groq is the chosen provider.
        if (model.settings().provider() == Provider::groq) {
            auto* builtIn =
                new Button(QStringLiteral("Use the built-in engine instead"), Button::Style::link);
            builtIn->setObjectName(QStringLiteral("builtInEngine"));
            QObject::connect(builtIn, &Button::clicked, builtIn, [&model] { model.useBuiltInEngine(); });
            into->addWidget(builtIn, 0, Qt::AlignLeft);
        }
    }));
    return w;
}

// Scrolls the step so `part`, just opened below the fold, shows whole, once its layout has settled.
void revealWhenLaidOut(QWidget* part) {
    // The zero delay lets the click that opened the part finish first. With the part as context,
    // the call is dropped if the part is destroyed before then.
    QTimer::singleShot(0, part, [part] {
        QScrollArea* area = nullptr;
        // Climbs from the part to its nearest enclosing scroll area; the loop ends at the first
        // one found or at the top of the window.
        for (QWidget* p = part->parentWidget(); p && !area; p = p->parentWidget())
            area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget()) return;
        // Showing a widget only posts layout requests. Delivering them now, for all widgets, gives
        // the part its final position and the scrolled content its new height; otherwise the next
        // line would scroll by the old geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(part, 0, 0);
    });
}

} // namespace

// Lays out the title, a part filled through Rebuilt and the key panel. The panel stays outside the
// rebuilt part, which only shows or hides it, so its field keeps its cursor and focus when the
// rows above are made again. The title is chosen once, when the step is built.
QWidget* finish(OnboardingModel& model) {
    auto* step = new QWidget;
    auto* c = column(step, 14);
    c->addWidget(title(QStringLiteral("You're all set"),
                       TrayPresence::shared().shown()
                           ? QStringLiteral("Three keys to remember. Talvoren lives in the tray.")
                           : QStringLiteral("Three keys to remember. Talvoren's menu is the Menu button in "
                                            "the window that opens next.")));
    // Created before the rebuilt part, whose lambda captures it, but added to the layout after it,
    // so that it opens beneath the disclosure row.
    auto* upgradeBox = upgrade(model);
    c->addWidget(new Rebuilt(model, [&model, upgradeBox](QVBoxLayout* into) {
        into->setSpacing(14);
        const QString key = model.hotkeyLabel();
        // The labels of the second caps are asked for by talk key, so they follow the user's
        // choice of hotkey.
        const HotkeyKey talkKey = TalkKeys::working(model.settings().hotkey());
        auto* sheet = new QWidget;
        auto* s = column(sheet, 8);
        QList<QWidget*> capColumns;
        s->addWidget(cheat({key}, QStringLiteral("Hold to dictate"),
                           QStringLiteral("Tap once for hands-free. Esc cancels."), Brand::mint(),
                           capColumns));
        s->addWidget(cheat({key, TalkKeys::controlLabel(talkKey)}, QStringLiteral("Edit by voice"),
                           QStringLiteral("“make that shorter”, “scratch that”"),
                           QColor::fromRgbF(0.44f, 0.31f, 0.88f), capColumns));
        s->addWidget(cheat({key, TalkKeys::shiftLabel(talkKey)}, QStringLiteral("Ask anything"),
                           QStringLiteral("“remind me to call Tariq at 5”"),
                           QColor::fromRgbF(0.18f, 0.48f, 0.88f), capColumns));
        // The titles line up: every caps column is as wide as the widest, at least 130, so a long
        // talk key name ("Right Ctrl") never squeezes its caps.
        int capsWidth = 130 + 2 * Keycap::margin(true);
        for (QWidget* caps : std::as_const(capColumns))
            capsWidth = std::max(capsWidth, caps->sizeHint().width());
        // A second pass is needed: the widest column is known only after all have been measured.
        for (QWidget* caps : std::as_const(capColumns))
            caps->setFixedWidth(capsWidth);
        into->addWidget(sheet);

        auto* login = new Toggle(QStringLiteral("Open Talvoren when I log in"),
                                 QStringLiteral("So it's ready whenever you want to talk."));
        // Set before the connection is made, so the starting value can't come back as a choice by
        // the user. The other two switches keep the same order.
        login->setOn(model.openAtLogin());
        QObject::connect(login, &Toggle::toggled, login, [&model](bool on) { model.setOpenAtLogin(on); });
        into->addWidget(login);
        if (model.offersWhisperDownload()) {
            auto* download =
                new Toggle(QStringLiteral("Get sharper offline accuracy"),
                           QStringLiteral("Downloads Whisper (about 630 MB) in the background. You can "
                                          "dictate right away meanwhile."));
            download->setOn(model.downloadWhisper());
            QObject::connect(download, &Toggle::toggled, download,
                             [&model](bool on) { model.setDownloadWhisper(on); });
            into->addWidget(download);
        }
        auto* usage =
            new Toggle(QStringLiteral("Help improve Talvoren"),
                       QStringLiteral("Share anonymous daily counts and crash reports. Never your words."));
        usage->setOn(model.settings().shareUsage());
        // This choice is written straight to the settings, where the other two switches go through
        // the model.
        QObject::connect(usage, &Toggle::toggled, usage,
                         [&model](bool on) { model.settings().setShareUsage(on); });
        into->addWidget(usage);

        auto* disclosure = new Chip;
        disclosure->setObjectName(QStringLiteral("upgradeDisclosure"));
        // The chip's spoken name repeats the label's text below, in both variants; a change of
        // wording belongs in both places.
        disclosure->setAccessibleName(
            model.groqReady() ? QStringLiteral("Accuracy: Groq Whisper ✓")
                              : QStringLiteral("Want sharper accuracy for names and accents? (optional)"));
        auto* dr = row(disclosure, 6);
        dr->addWidget(
            symbol(model.showUpgrade() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 10,
                   secondary()));
        dr->addWidget(label(model.groqReady()
                                ? QStringLiteral("Accuracy: Groq Whisper ✓")
                                : QStringLiteral("Want sharper accuracy for names and accents? (optional)"),
                            font(12, QFont::Medium), primary()));
        dr->addStretch(1);
        // The state is flipped first and then read back, so scrolling happens on opening and not
        // on closing. What is revealed is the panel, which outlasts a rebuild of this row.
        QObject::connect(disclosure, &Chip::clicked, disclosure, [&model, upgradeBox] {
            model.setShowUpgrade(!model.showUpgrade());
            if (model.showUpgrade()) revealWhenLaidOut(upgradeBox);
        });
        into->addWidget(disclosure);
        // A hidden widget takes no room in its layout, so the closed panel leaves no gap of its
        // own.
        upgradeBox->setVisible(model.showUpgrade());
    }));
    c->addWidget(upgradeBox);
    c->addStretch(1);
    return step;
}

} // namespace talvoren::OnboardingSteps
