/*
 * Builds the whole settings page in one constructor and leaves the rest to signals. Controls are
 * tied to the shared AppSettings by a getter, a setter and a change signal, so an edit goes out
 * through the setter and a change made elsewhere comes back through the signal. One closure,
 * arrange, decides from the current provider and spoken language which transcription rows show.
 * The shortcut section stands apart: it reads LiteShortcut once, while the page is built, and has
 * nothing to edit.
 */
#include "store/LiteSettingsPage.h"

#include "home/MeetingCard.h"
#include "settings-window/SettingsForm.h"
#include "settings-window/SpokenLanguagesRow.h"
#include "settings/AppSettings.h"
#include "settings/Languages.h"
#include "store/LiteShortcut.h"
#include "ui/HomeKit.h"
#include "ui/SettingsKit.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// Each provider's page for creating API keys; none for the others.
QUrl keyPage(Provider provider) {
    // The providers with a page here must be the same ones for which arrange shows the link row.
    // One added there alone would get a button that opens an empty URL.
    switch (provider) {
    case Provider::groq:
        return QUrl(QStringLiteral("https://console.groq.com/keys"));
    case Provider::openai:
        return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    default:
        return {};
    }
}

} // namespace

// The lambdas below hold settings by reference and run long after this returns, so settings must
// outlive the page.
LiteSettingsPage::LiteSettingsPage(AppSettings& settings, QWidget* parent) : QWidget(parent) {
    using namespace SettingsKit;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 48, 36, 28);
    column->setSpacing(18);
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new TalvLabel(QStringLiteral("Settings"), Talv::ink, ViewStyle::serif(40), this));
    header->addWidget(new TalvLabel(QStringLiteral("Engine, languages and meetings."), Talv::muted,
                                    ViewStyle::title3(), this));
    column->addLayout(header);
    auto* card = new TalvCard(6, false, this);
    // The stretch of 1 gives the card all the spare height, while the header keeps its own.
    column->addWidget(card, 1);
    auto* form = new Form(card);
    card->body()->addWidget(form);

    // Transcription.
    Section* transcription = SettingsForm::section(form, QStringLiteral("Transcription"));
    // Filled from the enum's own table, so a provider added there is offered here without a change
    // to this page.
    QList<std::pair<Provider, QString>> providers;
    for (const auto& [provider, raw] : RawEnum<Provider>::table)
        providers.append({provider, label(provider)});
    QComboBox* engine = enumPicker(settings, providers, &AppSettings::provider, &AppSettings::setProvider,
                                   &AppSettings::providerChanged);
    engine->setObjectName(QStringLiteral("engine"));
    // Two sections have an "Engine": heard without its section, each says which.
    engine->setAccessibleName(QStringLiteral("Transcription engine"));
    transcription->addRow(labeledRow(QStringLiteral("Engine"), engine));

    auto* baseURL = new QLineEdit;
    baseURL->setObjectName(QStringLiteral("baseURL"));
    baseURL->setPlaceholderText(QStringLiteral("http://localhost:8000/v1"));
    bindText(baseURL, settings, &AppSettings::baseURL, &AppSettings::setBaseURL,
             &AppSettings::baseURLChanged);
    // The row is kept, not just the field, so that arrange hides the label along with it.
    QWidget* baseURLRow = transcription->addRow(labeledRow(QStringLiteral("Base URL"), baseURL));

    auto* key = new QLineEdit;
    key->setObjectName(QStringLiteral("apiKey"));
    // Masks the key on screen only; the field's text, which the binding works with, stays the real
    // key.
    key->setEchoMode(QLineEdit::Password);
    key->setPlaceholderText(QStringLiteral("Paste your key"));
    bindText(key, settings, &AppSettings::apiKey, &AppSettings::setApiKey, &AppSettings::apiKeyChanged);
    QWidget* keyRow = transcription->addRow(labeledRow(QStringLiteral("API key"), key));

    // Made without words because they name the provider; arrange fills them in.
    QPushButton* link = SettingsForm::linkButton(QString());
    link->setObjectName(QStringLiteral("keyLink"));
    // The provider is read at the click, not when the page is built, so the link opens the page of
    // the engine chosen by then.
    connect(link, &QPushButton::clicked, link,
            [&settings] { QDesktopServices::openUrl(keyPage(settings.provider())); });
    QWidget* linkRow = transcription->addRow(hRow({link, nullptr}));

    QLabel* local = note(QStringLiteral("Free and private: nothing leaves this computer."));
    local->setObjectName(QStringLiteral("localNote"));
    QWidget* localRow = transcription->addRow(local);

    // The code travels as the item's data and the name is only shown, so what is stored does not
    // depend on the wording.
    QList<std::pair<QVariant, QString>> spoken;
    for (const SpokenLanguage& language : Languages::spoken())
        spoken.append({language.code, language.name});
    QComboBox* language = picker(spoken);
    language->setObjectName(QStringLiteral("language"));
    follow(language, settings, &AppSettings::languageChanged,
           [language, &settings] { selectValue(language, settings.language()); });
    // QComboBox emits activated only when the user picks an item, not when code changes the
    // selection. selectValue above can therefore update the box without writing the setting back
    // and starting a loop.
    connect(language, &QComboBox::activated, language,
            [language, &settings](int i) { settings.setLanguage(language->itemData(i).toString()); });
    transcription->addRow(labeledRow(QStringLiteral("Spoken language"), language));
    QWidget* spokenRow = transcription->addRow(new SpokenLanguagesRow(settings));
    spokenRow->setObjectName(QStringLiteral("spokenLanguages"));

    // The first choice carries an empty string, meaning no separate output language. The loop
    // skips empty names so that this choice is not listed twice.
    QList<std::pair<QVariant, QString>> written{{QString(), QStringLiteral("The language I speak")}};
    for (const QString& name : Languages::written())
        if (!name.isEmpty()) written.append({name, name});
    QComboBox* output = picker(written);
    output->setObjectName(QStringLiteral("outputLanguage"));
    follow(output, settings, &AppSettings::outputLanguageChanged,
           [output, &settings] { selectValue(output, settings.outputLanguage()); });
    // Listens to activated for the same reason as the spoken language: only a user's pick is
    // written.
    connect(output, &QComboBox::activated, output,
            [output, &settings](int i) { settings.setOutputLanguage(output->itemData(i).toString()); });
    transcription->addRow(labeledRow(QStringLiteral("Write my words in"), output));

    // Rows that do not apply to the chosen engine or language are absent, not greyed out.
    auto arrange = [&settings, baseURLRow, keyRow, linkRow, link, localRow, spokenRow] {
        // Both settings are read afresh on every run, so one closure serves both signals and it
        // does not matter which of them fired. With Provider::groq, for example, the base URL row
        // is hidden and the link row is shown.
        const Provider provider = settings.provider();
        baseURLRow->setVisible(provider == Provider::custom);
        keyRow->setVisible(transcribesInCloud(provider));
        linkRow->setVisible(provider == Provider::groq || provider == Provider::openai);
        link->setText(QStringLiteral("Get a %1 key →").arg(label(provider)));
        // The exact opposite of the key row's test, so either the key field or this note applies,
        // never both.
        localRow->setVisible(!transcribesInCloud(provider));
        // An empty language means no single one was chosen; only then does the list of spoken
        // languages matter.
        spokenRow->setVisible(settings.language().isEmpty());
    };
    // Two signals are followed because the rows depend on two settings; without the second,
    // clearing the language would not bring up the spoken languages row.
    follow(this, settings, &AppSettings::providerChanged, arrange);
    follow(this, settings, &AppSettings::languageChanged, arrange);

    // Cleanup.
    Section* cleanup = SettingsForm::section(form, QStringLiteral("Cleanup"));
    // Listed by hand, unlike the providers, to give each mode its own wording and order. A new
    // CleanupMode has to be added here before users can pick it.
    QComboBox* mode =
        enumPicker(settings,
                   QList<std::pair<CleanupMode, QString>>{
                       {CleanupMode::automatic, QStringLiteral("Auto (best available)")},
                       {CleanupMode::apple, QStringLiteral("On-device model")},
                       {CleanupMode::api, QStringLiteral("Cloud LLM (same provider)")},
                       {CleanupMode::rules, QStringLiteral("Basic rules (no AI)")},
                       {CleanupMode::off, QStringLiteral("Off (raw transcript)")}},
                   &AppSettings::cleanupMode, &AppSettings::setCleanupMode, &AppSettings::cleanupModeChanged);
    mode->setObjectName(QStringLiteral("cleanupMode"));
    mode->setAccessibleName(QStringLiteral("Cleanup engine"));
    cleanup->addRow(labeledRow(QStringLiteral("Engine"), mode));

    // Shortcut: fixed in this edition.
    Section* shortcut = SettingsForm::section(form, QStringLiteral("Shortcut"));
    shortcut->addRow(
        labeledRow(QStringLiteral("Dictate from anywhere"), secondaryText(LiteShortcut::keyName())));
    shortcut->addRow(
        note(QStringLiteral("Opens a small panel; press it again to finish. The text is copied, so "
                            "Ctrl+V pastes it wherever you are.")));
    // False because the record button is on another page, which the text then names. The outcome
    // is read once, so install() must have run before this page is built for a failure to appear
    // here.
    if (const QString problem = LiteShortcut::problem(false); !problem.isEmpty()) {
        QLabel* error = errorCaption();
        error->setObjectName(QStringLiteral("shortcutProblem"));
        SettingsForm::showError(error, problem);
        shortcut->addRow(error);
    }

    // Meeting notes.
    Section* meetings = SettingsForm::section(form, QStringLiteral("Meeting notes"));
    // These switches need no slots or arrange: their row stays visible whatever the engine, and
    // the getter, setter and signal are all the binding is given.
    meetings->addRow(
        SettingsForm::boundSwitch(settings, QStringLiteral("Show a live transcript while recording"), {},
                                  &AppSettings::liveMeetingNotes, &AppSettings::setLiveMeetingNotes,
                                  &AppSettings::liveMeetingNotesChanged));
    meetings->addRow(SettingsForm::boundSwitch(
        settings, QStringLiteral("Also make a grammatically clean copy of the transcript"), {},
        &AppSettings::meetingCleanTranscript, &AppSettings::setMeetingCleanTranscript,
        &AppSettings::meetingCleanTranscriptChanged));
    meetings->addRow(
        SettingsForm::boundSwitch(settings, QStringLiteral("Keep the audio after notes are written"), {},
                                  &AppSettings::keepMeetingAudio, &AppSettings::setKeepMeetingAudio,
                                  &AppSettings::keepMeetingAudioChanged));
    meetings->addRow(
        note(QStringLiteral("Talvoren records your mic and the computer's sound (with your permission), "
                            "then writes the summary, decisions and action items. Nothing joins the call.")));
}

} // namespace talvoren
