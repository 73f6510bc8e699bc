// The "Transcription" section of the General tab: engine and provider, the API key and its test,
// the on-device model rows and the spoken language.
#include "settings-window/GeneralTab.h"

#include "settings/AppSettings.h"
#include "settings/Languages.h"
#include "speech/IndicSpeech.h"
#include "ui/SettingsKit.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace talvoren {

namespace {

// Only a hint for the empty field. Any provider but groq and openai reads "Optional", in step with
// the status line, which lets a custom server go without a key.
QString keyPlaceholder(Provider provider) {
    switch (provider) {
    case Provider::groq:
        return QStringLiteral("Paste key (gsk_…)");
    case Provider::openai:
        return QStringLiteral("Paste key (sk-…)");
    default:
        return QStringLiteral("Optional");
    }
}

// An empty result means there is no page to offer: refreshStatus hides the link on it, and the
// click handler tests it again before opening anything.
std::optional<QUrl> keyPage(Provider provider) {
    switch (provider) {
    case Provider::groq:
        return QUrl(QStringLiteral("https://console.groq.com/keys"));
    case Provider::openai:
        return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    default:
        return std::nullopt;
    }
}

// Placeholder text only: it shows while the field is empty and is not part of the field's text, so
// it is not written to transcriptionModel.
QString speechModelPlaceholder(Provider provider) {
    switch (provider) {
    case Provider::groq:
        return QStringLiteral("whisper-large-v3-turbo");
    case Provider::openai:
        return QStringLiteral("gpt-4o-mini-transcribe");
    default:
        return QStringLiteral("whisper-1");
    }
}

// A status line: a symbol and a text in one colour.
class StatusLabel final : public QWidget {
public:
    // The text has all the stretch and the symbol is held at the top, so when a long reason wraps
    // the symbol stays beside its first line.
    StatusLabel() {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        m_icon = new QLabel(this);
        m_text = new QLabel(this);
        m_text->setWordWrap(true);
        m_text->setObjectName(QStringLiteral("keyStatusText"));
        layout->addWidget(m_icon, 0, Qt::AlignTop);
        layout->addWidget(m_text, 1);
    }
    // A long reason ("Not tested: …", why the key was not saved) wraps and is read in full.
    void set(const QString& symbol, const QString& text, const QColor& color) {
        m_icon->setPixmap(SettingsKit::symbol(symbol, 13, color, devicePixelRatioF()));
        m_text->setText(text);
        SettingsKit::setTextColor(m_text, color);
    }
    QString text() const { return m_text->text(); }

private:
    QLabel* m_icon;
    QLabel* m_text;
};

} // namespace

// Ties one line edit to one string setting, given as its getter, setter and change signal, which
// must belong to the same setting. The placeholder comes as a function, not a string, because it
// can depend on the provider and is asked for again at providerChanged.
QWidget* GeneralTab::fieldRow(const QString& label, QString (AppSettings::*get)() const,
                              void (AppSettings::*set)(const QString&), void (AppSettings::*changed)(),
                              const std::function<QString()>& placeholder) {
    auto* field = new QLineEdit;
    field->setMaximumWidth(260);
    field->setMinimumWidth(200);
    SettingsKit::bindText(field, m_settings, get, set, changed);
    // The function is captured by copy: the parameter may refer to a temporary made from the
    // caller's lambda, which is gone once this call ends.
    SettingsKit::follow(field, m_settings, &AppSettings::providerChanged,
                        [field, placeholder] { field->setPlaceholderText(placeholder()); });
    auto* row = SettingsKit::labeledRow(label, field);
    // The label is part of the object name, as in "field:Base URL", so a changed label changes the
    // name the field is found by.
    field->setObjectName(QStringLiteral("field:") + label);
    return row;
}

// Shows m_localStatus beside a button that starts downloadLocal. With alwaysButton the button
// stays even when the model is ready; without it, it goes away then.
QWidget* GeneralTab::localModelRow(const QString& label, bool alwaysButton) {
    auto* status = SettingsKit::secondaryText();
    status->setObjectName(QStringLiteral("localStatus"));
    auto* button = new QPushButton(QStringLiteral("Download"));
    button->setObjectName(QStringLiteral("downloadLocal"));
    connect(button, &QPushButton::clicked, this, &GeneralTab::downloadLocal);
    auto* row = SettingsKit::labeledRow(label, SettingsKit::hRow({status, button}));
    // Both members are read anew at each run, so one handler serves every change. The button is
    // off during a download, so a second click here cannot start another.
    const auto refresh = [this, status, button, alwaysButton] {
        status->setText(m_localStatus);
        button->setText(m_downloading ? QStringLiteral("Downloading…") : QStringLiteral("Download"));
        button->setEnabled(!m_downloading);
        // Compares with the exact text "Ready", so whoever sets m_localStatus must keep that
        // wording. With alwaysButton false, "Ready" hides the button and any other text shows it.
        button->setVisible(alwaysButton || m_localStatus != QLatin1String("Ready"));
    };
    // Run once by hand, since the signal only tells of later changes. The row is the connection's
    // context, so the refresh ends when the row is destroyed.
    refresh();
    connect(this, &GeneralTab::localStatusChanged, row, refresh);
    return row;
}

// Makes the rows once, whatever the provider; later changes only show, hide or reword them. Two
// closures at the end do that: refreshStatus for the key's status line and its buttons,
// refreshRows for which rows are visible.
void GeneralTab::buildTranscription() {
    auto* section = m_form->addSection(QStringLiteral("Transcription"));
    // Many lambdas below hold s by reference and run long after this function returns. That works
    // because s names m_settings and not a local copy.
    AppSettings& s = m_settings;

    // Filled from the enum's own table, so a provider added there appears in the picker without a
    // change here.
    QList<std::pair<Provider, QString>> providers;
    for (const auto& [provider, raw] : RawEnum<Provider>::table)
        providers.append({provider, label(provider)});
    auto* engine = SettingsKit::enumPicker(s, providers, &AppSettings::provider, &AppSettings::setProvider,
                                           &AppSettings::providerChanged);
    engine->setObjectName(QStringLiteral("provider"));
    // Two sections have an "Engine": heard without its section, each says which.
    engine->setAccessibleName(QStringLiteral("Transcription engine"));
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Engine"), engine));

    // Null when no row factory was given, and the factory's own answer is tested as well. The same
    // holds for whisperRow and spokenRow, so each use of the three checks the pointer first.
    QWidget* indicRow = m_services.row ? m_services.row(QStringLiteral("IndicRow")) : nullptr;
    if (indicRow) section->addRow(indicRow);

    auto* baseURL = section->addRow(fieldRow(QStringLiteral("Base URL"), &AppSettings::baseURL,
                                             &AppSettings::setBaseURL, &AppSettings::baseURLChanged,
                                             [] { return QStringLiteral("http://localhost:8000/v1"); }));

    // The key field writes through the settings object, which keeps the key in the keyring only;
    // it never goes to a preference or the trace.
    auto* key = new QLineEdit;
    key->setObjectName(QStringLiteral("apiKey"));
    key->setAccessibleName(QStringLiteral("API key"));
    key->setEchoMode(QLineEdit::Password);
    key->setMaximumWidth(260);
    key->setMinimumWidth(200);
    // The text is replaced only when it differs: setText moves the cursor to the end and clears
    // the undo history, which would disturb a user whose own key has just come back. It does not
    // emit textEdited, so a key arriving from the settings leaves the test result alone.
    SettingsKit::follow(key, s, &AppSettings::apiKeyChanged, [key, &s] {
        if (key->text() != s.apiKey()) key->setText(s.apiKey());
    });
    SettingsKit::follow(key, s, &AppSettings::providerChanged,
                        [key, &s] { key->setPlaceholderText(keyPlaceholder(s.provider())); });
    // Kept once the user is done with it (Return, the focus leaving, Test), not per keystroke: a
    // keyring that must be unlocked asks at every write.
    const auto keepKey = [key, &s] {
        if (key->text() != s.apiKey()) s.setApiKey(key->text());
    };
    connect(key, &QLineEdit::textEdited, this, [this] {
        // A result belongs to the key it was run with.
        m_keyNotSaved.reset();
        m_keyTest.forget();
        // m_keyNotSaved has to be empty by now: the idle status line shows it before anything
        // else, so the old reason would come back.
        setKeyStatus(KeyStatus::idle());
    });
    connect(key, &QLineEdit::editingFinished, this, keepKey);
    auto* test = new QPushButton(QStringLiteral("Test"));
    test->setObjectName(QStringLiteral("testKey"));
    // The order matters: testKey is handed no key, so the typed one must reach the settings before
    // it starts.
    connect(test, &QPushButton::clicked, this, [this, keepKey] {
        keepKey();
        testKey();
    });
    auto* keyRow =
        section->addRow(SettingsKit::labeledRow(QStringLiteral("API key"), SettingsKit::hRow({key, test})));

    auto* status = new StatusLabel;
    status->setObjectName(QStringLiteral("keyStatus"));
    auto* link = new QPushButton;
    link->setObjectName(QStringLiteral("keyPage"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QPushButton::clicked, this, [this, &s] {
        // The page is looked up at the click, so it fits the provider chosen at that moment.
        // Without a page or an openURL function the click does nothing.
        if (const auto page = keyPage(s.provider()); page && m_services.openURL) m_services.openURL(*page);
    });
    // A saved key the keyring did not give: asked for again, as the sync row's code is.
    auto* readAgain = new QPushButton(QStringLiteral("Try again"));
    readAgain->setObjectName(QStringLiteral("readKeyAgain"));
    connect(readAgain, &QPushButton::clicked, this, [&s] { s.readKeyAgain(); });
    // The cast below is unchecked and takes this row's layout to be a QHBoxLayout, so hRow must
    // keep building one.
    QWidget* statusLine = SettingsKit::hRow({status, readAgain, link});
    // The status takes what the link leaves, so its reason wraps over the row's width.
    static_cast<QHBoxLayout*>(statusLine->layout())->setStretchFactor(status, 1);
    auto* statusRow = section->addRow(statusLine);

    auto* speechModel = section->addRow(fieldRow(
        QStringLiteral("Speech model"), &AppSettings::transcriptionModel, &AppSettings::setTranscriptionModel,
        &AppSettings::transcriptionModelChanged, [&s] { return speechModelPlaceholder(s.provider()); }));
    auto* fallback = SettingsKit::toggle(QStringLiteral("Fall back to on-device transcription when offline"));
    fallback->setObjectName(QStringLiteral("offlineFallback"));
    SettingsKit::bindToggle(fallback, s, &AppSettings::offlineFallback, &AppSettings::setOfflineFallback,
                            &AppSettings::offlineFallbackChanged);
    auto* fallbackRow = section->addRow(fallback);

    QWidget* whisperRow = m_services.row ? m_services.row(QStringLiteral("WhisperRow")) : nullptr;
    if (whisperRow) section->addRow(whisperRow);
    auto* appleRow = section->addRow(localModelRow(QStringLiteral("PocketSphinx speech model"), false));
    auto* footnote = section->addRow(
        SettingsKit::note(QStringLiteral("Free and private. Nothing leaves this computer. Cloud Whisper is "
                                         "more accurate for names and accents.")));

    // Each item shows a name and carries the language code as its data; the code, not the name, is
    // what gets stored.
    auto* language = SettingsKit::picker({});
    language->setObjectName(QStringLiteral("language"));
    language->setMaxVisibleItems(20);
    for (const SpokenLanguage& entry : Languages::spoken())
        language->addItem(entry.name, entry.code);
    SettingsKit::follow(language, s, &AppSettings::languageChanged, [language, &s] {
        // A stored code the table lacks gets a choice of its own, last, so something stays selected.
        const int known = int(Languages::spoken().size());
        // Drops the extra choice left by an earlier code. With 3 table entries, an unlisted code
        // sits at index 3; at the next change the loop removes index 3 and the count is 3 again.
        // So there is at most one extra, and its index always equals known.
        while (language->count() > known)
            language->removeItem(known);
        if (!SettingsKit::selectValue(language, s.language())) {
            language->addItem(s.language(), s.language());
            language->setCurrentIndex(known);
        }
    });
    // activated comes only from a choice the user makes, not from setCurrentIndex, so showing the
    // stored language does not write it back.
    connect(language, &QComboBox::activated, this,
            [language, &s](int index) { s.setLanguage(language->itemData(index).toString()); });
    section->addRow(SettingsKit::labeledRow(QStringLiteral("Spoken language"), language));
    QWidget* spokenRow = m_services.row ? m_services.row(QStringLiteral("SpokenLanguagesRow")) : nullptr;
    if (spokenRow) section->addRow(spokenRow);

    // Works out the whole status line and its buttons from the present state and keeps nothing
    // between runs, so any of the signals connected below may call it, in any order.
    const auto refreshStatus = [this, status, test, link, key, readAgain, &s] {
        const bool custom = s.provider() == Provider::custom;
        switch (m_keyStatus.kind) {
        case KeyStatus::Kind::idle:
            // The order of the branches is their priority. A failed save comes before all else; a
            // read problem counts only while there is no key; waiting comes before saved, so a key
            // the keyring has not yet taken is not called saved.
            if (m_keyNotSaved)
                // The keyring's sentence says itself that the key was not saved, and why.
                status->set(QStringLiteral("xmark.circle.fill"), *m_keyNotSaved, ViewStyle::red());
            else if (s.apiKey().isEmpty() && s.keyReadProblem())
                status->set(QStringLiteral("xmark.circle.fill"), *s.keyReadProblem(), ViewStyle::red());
            else if (s.keyAwaitingKeyring())
                // Saved only once the keyring has the key: its prompt may still be open.
                status->set(QStringLiteral("hourglass"), QStringLiteral("Waiting for the keyring…"),
                            ViewStyle::secondary(status));
            else if (!s.apiKey().isEmpty())
                status->set(QStringLiteral("key.fill"), QStringLiteral("Key saved in the keyring"),
                            ViewStyle::secondary(status));
            else if (custom)
                // A server of one's own may need no key; nothing is stored, and none is sent.
                status->set(QStringLiteral("key"), QStringLiteral("No key: the server is asked without one"),
                            ViewStyle::secondary(status));
            else
                status->set(QStringLiteral("key"), QStringLiteral("No key saved"),
                            ViewStyle::secondary(status));
            break;
        case KeyStatus::Kind::testing:
            status->set(QStringLiteral("hourglass"), QStringLiteral("Checking…"),
                        ViewStyle::secondary(status));
            break;
        case KeyStatus::Kind::ok:
            status->set(QStringLiteral("checkmark.circle.fill"),
                        s.apiKey().isEmpty() ? QStringLiteral("The server answers without a key")
                                             : QStringLiteral("Key works"),
                        ViewStyle::green());
            break;
        case KeyStatus::Kind::failed:
            status->set(QStringLiteral("xmark.circle.fill"), m_keyStatus.message, ViewStyle::red());
            break;
        }
        // The same conditions as the idle branch that shows keyReadProblem, so "Try again" appears
        // just when that text does. Change the two together. The has_value() part also guards the
        // dereference for the accessible description.
        const bool unread = m_keyStatus.kind == KeyStatus::Kind::idle && !m_keyNotSaved &&
                            s.apiKey().isEmpty() && s.keyReadProblem().has_value();
        readAgain->setVisible(unread);
        readAgain->setAccessibleDescription(unread ? *s.keyReadProblem() : QString());
        const bool testing = m_keyStatus.kind == KeyStatus::Kind::testing;
        test->setText(testing ? QStringLiteral("Testing…") : QStringLiteral("Test"));
        // A key typed and not yet kept can be tested: Test keeps it first.
        const bool typed = key->text() != s.apiKey() && !key->text().trimmed().isEmpty();
        test->setEnabled(!testing && (s.canUseCloud() || typed));
        link->setVisible(keyPage(s.provider()).has_value());
        link->setText(QStringLiteral("Get a %1 key →").arg(label(s.provider())));
    };
    connect(this, &GeneralTab::keyStatusChanged, status, refreshStatus);
    SettingsKit::follow(status, s, &AppSettings::apiKeyChanged, refreshStatus);
    SettingsKit::follow(status, s, &AppSettings::keyStateChanged, refreshStatus);
    SettingsKit::follow(status, s, &AppSettings::providerChanged, refreshStatus);

    // Decides every row that comes and goes. A custom provider shows the base URL and the key
    // rows, another cloud provider the key rows without the URL, and an on-device one the model
    // rows and the footnote. The widget pointers are copied, since the closure outlives this
    // function.
    const auto refreshRows = [=, &s] {
        const bool cloud = transcribesInCloud(s.provider());
        baseURL->setVisible(cloud && s.provider() == Provider::custom);
        keyRow->setVisible(cloud);
        statusRow->setVisible(cloud);
        speechModel->setVisible(cloud && s.showAdvanced());
        fallbackRow->setVisible(cloud);
        if (whisperRow) whisperRow->setVisible(!cloud);
        appleRow->setVisible(!cloud);
        footnote->setVisible(!cloud);
        // The row for several spoken languages is offered only while no single language is set,
        // that is, while the stored code is empty.
        if (spokenRow) spokenRow->setVisible(s.language().isEmpty());
        if (indicRow) {
            // One matching language is enough, and an empty list hides the row. The provider plays
            // no part here, so the row can show with a cloud engine too.
            bool indic = false;
            for (const QString& code : s.spokenLanguages())
                indic = indic || IndicSpeech::languages().contains(code);
            indicRow->setVisible(indic);
        }
    };
    // One signal for each setting refreshRows reads. A new condition there needs its signal in
    // this list, or the rows stay as they were until something else changes.
    for (auto changed : {&AppSettings::providerChanged, &AppSettings::showAdvancedChanged,
                         &AppSettings::languageChanged, &AppSettings::spokenLanguagesChanged})
        SettingsKit::follow(section, s, changed, refreshRows);
}

} // namespace talvoren
