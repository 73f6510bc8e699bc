/*
 * Builds the page that decides how dictated text is written: default and per-app tone, cleanup
 * switches, swear words, output language, regional format and custom instructions. Controls store
 * what the user picks in the settings, and the settings' change signals bring the stored value
 * back, so changes made elsewhere show too. The enum pickers work by index into fixed lists of
 * cases. Per-app rules are one list that is copied, altered and stored whole, after which its rows
 * are built anew. The static functions for labels, offered apps and language choices need no page
 * to work.
 */
#include "settings-window/ToneTab.h"

#include "settings-window/AppIconView.h"
#include "settings-window/HistoryRow.h"
#include "settings-window/SettingsForm.h"
#include "settings/AppSettings.h"
#include "settings/Languages.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>

namespace talvoren {

namespace {

// Keeps this app out of the list of apps that can be given a rule.
const QString ownBundle = QStringLiteral("com.talvoren.app");

// Entries follow the order of the cases, so a handler turns an index back into a value with the
// same list. A current value missing from the cases has index -1, which leaves the picker with
// nothing selected.
template <typename Enum>
QComboBox* enumPicker(const QList<Enum>& cases, QString (*label)(Enum), Enum current) {
    auto* picker = new QComboBox;
    for (Enum value : cases)
        picker->addItem(label(value), int(value));
    picker->setCurrentIndex(int(cases.indexOf(current)));
    return picker;
}

// The order of these three lists is the order the pickers show. A value left out here can be
// neither picked nor shown as current.
const QList<Tone> tones{Tone::formal, Tone::casual, Tone::veryCasual, Tone::prompt};
const QList<ProfanityMode> profanityModes{ProfanityMode::cleanUp, ProfanityMode::mask, ProfanityMode::keep};
const QList<RegionalFormat> formats{RegionalFormat::none, RegionalFormat::india, RegionalFormat::us,
                                    RegionalFormat::uk};

} // namespace

// Takes the history row's names, so a tone reads the same in both places.
QString ToneTab::toneLabel(Tone tone) {
    return HistoryRow::toneLabel(tone);
}

// The first three tones share one sentence, so that only their style differs: casual drops the
// comma and the final full stop, and very casual drops the capitals too. The prompt tone shows a
// request with a list instead.
QString ToneTab::example(Tone tone) {
    switch (tone) {
    case Tone::formal:
        return QStringLiteral("Hey, are you free for lunch tomorrow? Let's do 12 if that works for you.");
    case Tone::casual:
        return QStringLiteral("Hey are you free for lunch tomorrow? Let's do 12 if that works for you");
    case Tone::veryCasual:
        return QStringLiteral("hey are you free for lunch tomorrow? let's do 12 if that works for you");
    case Tone::prompt:
        return QStringLiteral("Find a lunch spot for tomorrow at 12.\n- Walking distance from the office.\n- "
                              "Vegetarian options.");
    }
    // Reached only by a value without a case above. With no default label, compilers can warn when
    // a new tone lacks its example.
    return {};
}

QString ToneTab::profanityLabel(ProfanityMode mode) {
    switch (mode) {
    case ProfanityMode::cleanUp:
        return QStringLiteral("Clean it up");
    case ProfanityMode::mask:
        return QStringLiteral("Mask (f***)");
    case ProfanityMode::keep:
        return QStringLiteral("Keep as said");
    }
    return {};
}

QString ToneTab::profanitySubtitle(ProfanityMode mode) {
    switch (mode) {
    case ProfanityMode::cleanUp:
        return QStringLiteral(
            "Removes swear words, or swaps in a polite word so the sentence still reads well.");
    case ProfanityMode::mask:
        return QStringLiteral("Keeps the word but hides it: f***, s***.");
    case ProfanityMode::keep:
        return QStringLiteral("Types exactly what you said.");
    }
    return {};
}

QString ToneTab::regionalLabel(RegionalFormat format) {
    switch (format) {
    case RegionalFormat::none:
        return QStringLiteral("No preference");
    case RegionalFormat::india:
        return QStringLiteral("India (₹, lakh/crore, DD/MM)");
    case RegionalFormat::us:
        return QStringLiteral("United States ($, MM/DD)");
    case RegionalFormat::uk:
        return QStringLiteral("United Kingdom (£, DD/MM)");
    }
    return {};
}

// Picks the running apps that can still get a rule, sorted by name. With Mail running twice, Notes
// running and a rule for Notes, only one Mail is offered.
QList<RunningApplication> ToneTab::availableApps(const QList<RunningApplication>& running,
                                                 const QList<AppToneRule>& rules,
                                                 const QString& ownBundleID) {
    QSet<QString> taken;
    for (const AppToneRule& rule : rules)
        taken.insert(rule.bundleID);
    QList<RunningApplication> offered;
    QSet<QString> seen;
    for (const RunningApplication& app : running) {
        // Rules are matched by this identifier, so an app without one can't be offered.
        const QString id = app.bundleIdentifier;
        // One entry per app, however many windows it has.
        if (id.isEmpty() || taken.contains(id) || id == ownBundleID || seen.contains(id)) continue;
        seen.insert(id);
        offered << app;
    }
    // Apps with equal names keep the order in which they were given.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const RunningApplication& a, const RunningApplication& b) {
                         // QString's < compares character codes, so capitals come before small
                         // letters: “Zed” sorts ahead of “atom”.
                         return a.localizedName < b.localizedName;
                     });
    return offered;
}

// The tone is copied into the rule, so a later change of the default tone leaves the rule as it
// is.
AppToneRule ToneTab::ruleFor(const RunningApplication& app, Tone defaultTone) {
    AppToneRule rule;
    rule.bundleID = app.bundleIdentifier;
    rule.appName = app.localizedName;
    rule.tone = defaultTone;
    return rule;
}

// Each pair is the label shown and the value stored; they differ only for the empty value, which
// reads “Same as spoken”.
QList<std::pair<QString, QString>> ToneTab::writtenChoices(const QString& current) {
    QList<std::pair<QString, QString>> choices;
    for (const QString& value : Languages::written())
        choices.append({value.isEmpty() ? QStringLiteral("Same as spoken") : value, value});
    // A stored value that is not among the known ones gets an entry of its own, so the picker can
    // still show it as current.
    if (!Languages::written().contains(current)) choices.append({current, current});
    return choices;
}

// The running apps come from a function that is called when needed, and it may be empty. The
// settings are held by reference and must outlive the page.
ToneTab::ToneTab(AppSettings& settings, RunningApps running, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_running(std::move(running)) {
    SettingsKit::Form* page = SettingsForm::page(this);

    auto* tone = SettingsForm::section(
        page, QString(),
        QStringLiteral("Tone is applied by the cleanup engine based on the app you're dictating into."));
    QComboBox* defaultTone = enumPicker(tones, &ToneTab::toneLabel, settings.defaultTone());
    defaultTone->setAccessibleName(QStringLiteral("Default tone"));
    tone->addRow(SettingsKit::labeledRow(QStringLiteral("Default tone"), defaultTone));
    m_example = SettingsKit::note(example(settings.defaultTone()));
    m_example->setFont(ViewStyle::callout());
    tone->addRow(m_example);
    // activated comes from the user and not from setCurrentIndex(), so the update below does not
    // store the tone again.
    connect(defaultTone, &QComboBox::activated, this,
            [this](int index) { m_settings.setDefaultTone(tones.value(index)); });
    // The example changes here and not in the handler above, so it also follows a default tone set
    // elsewhere.
    connect(&settings, &AppSettings::defaultToneChanged, this, [this, defaultTone] {
        defaultTone->setCurrentIndex(int(tones.indexOf(m_settings.defaultTone())));
        m_example->setText(example(m_settings.defaultTone()));
    });

    auto* perApp = SettingsForm::section(page, QStringLiteral("Per-app tone"), QString());
    auto* rulesBox = new QWidget;
    auto* rulesColumn = new QVBoxLayout(rulesBox);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    m_noRules = SettingsKit::note(QStringLiteral("No app rules yet."));
    rulesColumn->addWidget(m_noRules);
    // The rules have a layout of their own, so rebuildRules() can clear it without touching the
    // note above or the button below.
    m_rules = new QVBoxLayout;
    m_rules->setSpacing(6);
    rulesColumn->addLayout(m_rules);
    // A push button keeps room for its menu mark beside the text; a tool button draws it over.
    m_add = new QPushButton(QStringLiteral("Add app…"), rulesBox);
    m_add->setObjectName(QStringLiteral("addApp"));
    auto* addMenu = new QMenu(m_add);
    m_add->setMenu(addMenu);
    // Read when the menu opens, so it lists what runs at that moment.
    connect(addMenu, &QMenu::aboutToShow, this, [this, addMenu] {
        // Drops the entries of the previous opening, which would otherwise pile up.
        addMenu->clear();
        for (const RunningApplication& app : availableApps()) {
            const QString title = !app.localizedName.isEmpty()      ? app.localizedName
                                  : !app.bundleIdentifier.isEmpty() ? app.bundleIdentifier
                                                                    : QStringLiteral("App");
            // The app is copied into the handler, because the list it came from is gone when the
            // entry is chosen.
            addMenu->addAction(ViewStyle::menuText(title), this, [this, app] { addRule(app); });
        }
    });
    rulesColumn->addWidget(m_add, 0, Qt::AlignLeft);
    perApp->addRow(rulesBox);
    connect(&settings, &AppSettings::toneRulesChanged, this, &ToneTab::rebuildRules);
    // The first fill; it needs both m_noRules and m_rules, made above.
    rebuildRules();

    auto* clean = SettingsForm::section(
        page, QStringLiteral("Clean and correct"),
        QStringLiteral(
            "Repeated words and stutters (“I I think”, “th- the”) are always removed, and names close to "
            "ones in your Dictionary are spelled your way."));
    // Each entry ties a title and subtitle to the getter, setter and change signal of one setting.
    // The three must belong to the same setting, or the switch would show one and store another.
    const struct {
        const char* title;
        const char* subtitle;
        bool (AppSettings::*read)() const;
        void (AppSettings::*write)(bool);
        void (AppSettings::*changed)();
    } switches[] = {
        {"Prompt mode in AI tools",
         "In Cursor, Claude, ChatGPT, AI chat sites and terminals running Claude Code or Codex, write a "
         "clear, "
         "structured prompt.",
         &AppSettings::autoPromptMode, &AppSettings::setAutoPromptMode, &AppSettings::autoPromptModeChanged},
        {"Smart lists",
         "Say “first… second… third…” for a numbered list, or “bullet point…” for bullets. Everything else "
         "stays "
         "as sentences.",
         &AppSettings::smartLists, &AppSettings::setSmartLists, &AppSettings::smartListsChanged},
        {"Email formatting",
         "In Mail, Outlook, Gmail and other mail apps: greeting on its own line, short paragraphs, sign-off "
         "at the "
         "end.",
         &AppSettings::emailFormatting, &AppSettings::setEmailFormatting,
         &AppSettings::emailFormattingChanged},
        {"Fix grammar", "Correct tense, agreement, articles and misheard words, not just punctuation.",
         &AppSettings::fixGrammar, &AppSettings::setFixGrammar, &AppSettings::fixGrammarChanged},
    };
    for (const auto& s : switches) {
        // The texts contain curly quotes and ellipses as UTF-8, so they are decoded as such.
        clean->addRow(SettingsForm::boundSwitch(settings, QString::fromUtf8(s.title),
                                                QString::fromUtf8(s.subtitle), s.read, s.write, s.changed));
    }
    QComboBox* profanity = enumPicker(profanityModes, &ToneTab::profanityLabel, settings.profanity());
    profanity->setAccessibleName(QStringLiteral("Swear words"));
    // twoLineLabel() hands back the subtitle's label through this pointer, and the change handler
    // below needs it to swap the text.
    QLabel* profanityCaption = nullptr;
    QWidget* profanityLabelBox = SettingsKit::twoLineLabel(
        QStringLiteral("Swear words"), profanitySubtitle(settings.profanity()), &profanityCaption);
    QWidget* profanityRow = SettingsKit::hRow({profanityLabelBox, nullptr, profanity}, 12);
    SettingsForm::widen(profanityRow);
    clean->addRow(profanityRow);
    connect(profanity, &QComboBox::activated, this,
            [this](int index) { m_settings.setProfanity(profanityModes.value(index)); });
    // Picker and subtitle both follow the stored mode, whether it was picked here or changed
    // elsewhere.
    connect(&settings, &AppSettings::profanityChanged, this, [this, profanity, profanityCaption] {
        profanity->setCurrentIndex(int(profanityModes.indexOf(m_settings.profanity())));
        profanityCaption->setText(profanitySubtitle(m_settings.profanity()));
    });

    auto* region = SettingsForm::section(
        page, QStringLiteral("Language & region"),
        QStringLiteral("Speak in any language and get text in another: e.g. speak Hindi or Hinglish, write "
                       "“English”; or write “Hindi (Devanagari)” or “Hinglish in Roman script”."));
    m_writeIn = new QComboBox;
    // The entries are replaced on each refresh, so the width has to follow them; the line below
    // caps it, because a stored value can be long.
    m_writeIn->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_writeIn->setMaximumWidth(260);
    m_writeIn->setAccessibleName(QStringLiteral("Write in"));
    region->addRow(SettingsKit::labeledRow(QStringLiteral("Write in"), m_writeIn));
    // Stores the entry's data and not its label. Unlike the enum pickers there is no fixed list to
    // index, as an unknown stored value adds an entry.
    connect(m_writeIn, &QComboBox::activated, this,
            [this](int index) { m_settings.setOutputLanguage(m_writeIn->itemData(index).toString()); });
    connect(&settings, &AppSettings::outputLanguageChanged, this, &ToneTab::refreshWriteIn);
    refreshWriteIn();
    QComboBox* regional = enumPicker(formats, &ToneTab::regionalLabel, settings.regionalFormat());
    regional->setAccessibleName(QStringLiteral("Regional formatting"));
    region->addRow(SettingsKit::labeledRow(QStringLiteral("Regional formatting"), regional));
    connect(regional, &QComboBox::activated, this,
            [this](int index) { m_settings.setRegionalFormat(formats.value(index)); });
    connect(&settings, &AppSettings::regionalFormatChanged, this, [this, regional] {
        regional->setCurrentIndex(int(formats.indexOf(m_settings.regionalFormat())));
    });

    auto* custom =
        SettingsForm::section(page, QStringLiteral("Custom instructions"),
                              QStringLiteral("Applied to every cleanup and command, on top of the tone."));
    m_instructions = new QPlainTextEdit;
    m_instructions->setAccessibleName(QStringLiteral("Custom instructions"));
    m_instructions->setPlaceholderText(
        QStringLiteral("e.g. Use British spelling. Never use em dashes. Write numbers as digits."));
    // Set before the connection below, so that filling the field does not store anything.
    m_instructions->setPlainText(settings.customInstructions());
    SettingsForm::growBetween(m_instructions, 3, 8);
    custom->addRow(m_instructions);
    // Stored at each change, so the signal handled below can come back while the user is still
    // typing.
    connect(m_instructions, &QPlainTextEdit::textChanged, this,
            [this] { m_settings.setCustomInstructions(m_instructions->toPlainText()); });
    connect(&settings, &AppSettings::customInstructionsChanged, this, [this] {
        // Without this comparison, each keystroke that comes back would reset the cursor and the
        // undo history.
        if (m_instructions->toPlainText() != m_settings.customInstructions())
            m_instructions->setPlainText(m_settings.customInstructions());
    });
}

// Asks for the running apps and reads the rules on each call, so an app just given a rule is no
// longer offered. Without a function to ask, no app is offered.
QList<RunningApplication> ToneTab::availableApps() const {
    return availableApps(m_running ? m_running() : QList<RunningApplication>{}, m_settings.toneRules(),
                         ownBundle);
}

// Appends without looking for an existing rule; the menu leads here only with apps that had none
// when it opened. The row appears through toneRulesChanged, not from here.
void ToneTab::addRule(const RunningApplication& app) {
    QList<AppToneRule> rules = m_settings.toneRules();
    rules.append(ruleFor(app, m_settings.defaultTone()));
    m_settings.setToneRules(rules);
}

// Matches by id, so an id that is already gone leaves the rules as they were.
void ToneTab::removeRule(const QUuid& id) {
    QList<AppToneRule> rules = m_settings.toneRules();
    rules.removeIf([&](const AppToneRule& rule) { return rule.id == id; });
    m_settings.setToneRules(rules);
}

// Replaces all rows, whatever changed: a rule added or removed, or the tone of one. The note about
// having no rules shows only while the list is empty.
void ToneTab::rebuildRules() {
    SettingsForm::clear(m_rules);
    const QList<AppToneRule> rules = m_settings.toneRules();
    m_noRules->setVisible(rules.isEmpty());
    for (const AppToneRule& rule : rules) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new AppIconView(rule.bundleID));
        auto* appName = new QLabel(rule.appName);
        line->addWidget(appName);
        line->addStretch(1);
        QComboBox* picker = enumPicker(tones, &ToneTab::toneLabel, rule.tone);
        // Each rule's picker is read out with its app, not only as its tone.
        appName->setBuddy(picker);
        picker->setFixedWidth(140);
        // The handlers keep the rule's id and not its position, which may be another rule's by the
        // time they run.
        const QUuid id = rule.id;
        connect(picker, &QComboBox::activated, this, [this, id](int index) {
            // Starts from the rules as stored now, so changes made to the others since this row
            // was built are kept.
            QList<AppToneRule> all = m_settings.toneRules();
            for (AppToneRule& r : all)
                if (r.id == id) r.tone = tones.value(index);
            m_settings.setToneRules(all);
        });
        line->addWidget(picker);
        auto* remove = new QToolButton;
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::pixmap(QStringLiteral("minus.circle"), 14, ViewStyle::secondary(this)));
        // Names the app, as in “Remove Mail”, since the buttons look alike and a screen reader
        // could not tell them apart.
        remove->setAccessibleName(QStringLiteral("Remove %1").arg(rule.appName));
        connect(remove, &QToolButton::clicked, this, [this, id] { removeRule(id); });
        line->addWidget(remove);
        // The widgets were made without a parent; adding the line to a layout already on the page
        // gives them one, and with it an owner.
        m_rules->addLayout(line);
    }
}

// Filled anew on each change, which also drops the extra entry of an earlier value that was not a
// known one.
void ToneTab::refreshWriteIn() {
    m_writeIn->clear();
    const QString current = m_settings.outputLanguage();
    for (const auto& [label, value] : writtenChoices(current))
        m_writeIn->addItem(label, value);
    // The search finds the stored value because writtenChoices() adds it when it is missing.
    // Neither this nor the filling above emits activated, so a refresh stores nothing.
    m_writeIn->setCurrentIndex(m_writeIn->findData(current));
}

QString ToneTab::exampleText() const {
    return m_example->text();
}

} // namespace talvoren
