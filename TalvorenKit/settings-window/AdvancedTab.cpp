/*
 * Lays out the tab's sections from top to bottom and connects each to the service that does its
 * work. A language pick is stored at once through InterfaceLanguage, and the restart row then
 * appears, since the running program keeps its old language. The restart goes through two
 * replaceable callbacks, relaunch and quit, in that order: the old instance ends only after the
 * new one has started. The services are held as references, so what they refer to must outlive the
 * tab.
 */
#include "settings-window/AdvancedTab.h"

#include "platform/Preferences.h"
#include "platform/SingleInstance.h"
#include "settings-window/SettingsForm.h"
#include "settings-window/ShareSyncRow.h"
#include "settings/AppSettings.h"
#include "settings/Diagnostics.h"
#include "settings/InterfaceLanguage.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace talvoren {

namespace {

// Runs parallel to the picker's items, and the index is the only link between them: picking item 2
// stores "hi". Adding or moving a language means changing both lists in the same way.
const QStringList languageValues{QString(), QStringLiteral("en"), QStringLiteral("hi")};

// The default relaunch. A listening SingleInstance does the launch itself; otherwise the program
// is started as a detached process, which lives on after this one quits. On that second path error
// may be null.
bool startNewInstance(QString* error) {
    const QString program = QCoreApplication::applicationFilePath();
    // The first argument is the program's own name, which is passed separately; keeping it would
    // hand it to the new instance as an extra argument.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (SingleInstance* instance = SingleInstance::listening())
        return instance->relaunch(program, arguments, error);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    return false;
}

} // namespace

QString AdvancedTab::interfaceLanguage(const Preferences& preferences) {
    return InterfaceLanguage::chosen(preferences);
}

void AdvancedTab::setInterfaceLanguage(Preferences& preferences, const QString& value) {
    InterfaceLanguage::choose(preferences, value);
}

AdvancedTab::AdvancedTab(Services services, bool languageChanged, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("AdvancedTab"));
    // Filled in here so that restart() can call both without a test. The callbacks for diagnostics
    // and feedback may stay empty and are tested where they are used.
    if (!m_services.relaunch) m_services.relaunch = startNewInstance;
    if (!m_services.quit) m_services.quit = [] { QCoreApplication::quit(); };
    AppSettings& settings = m_services.settings;
    SettingsKit::Form* page = SettingsForm::page(this);

    auto* devices = SettingsForm::section(
        page, QStringLiteral("Sync with your other devices"),
        QStringLiteral(
            "Your dictionary, snippets and app styles on your other computers and phones. Everything is "
            "encrypted "
            "on this computer with your code before it's sent, so nobody else can read it, including us. No "
            "account needed. Keep the code safe: lose it and the synced copy can't be recovered."));
    devices->addRow(new ShareSyncRow(m_services.shareSync, m_services.clipboard));

    auto* folder = SettingsForm::section(
        page, QStringLiteral("Share through a folder"),
        QStringLiteral(
            "Your dictionary, snippets and app styles are kept in one file. A folder your computers sync "
            "(Nextcloud, Syncthing…) keeps them in step; a shared Dropbox, Google Drive or OneDrive folder "
            "shares them with your team. New items from anyone are added everywhere."));
    folder->addRow(new SyncRow(settings, m_services.folderSync, m_services.chooseFolder));

    auto* language = SettingsForm::section(page, QStringLiteral("Language & region"), QString());
    m_language = new QComboBox;
    m_language->addItems(
        {QStringLiteral("Same as the system"), QStringLiteral("English"), QStringLiteral("हिन्दी")});
    // A stored value outside the list gives -1, which leaves the picker with nothing selected.
    m_language->setCurrentIndex(int(languageValues.indexOf(interfaceLanguage(m_services.preferences))));
    m_language->setAccessibleName(QStringLiteral("App language"));
    language->addRow(SettingsKit::labeledRow(QStringLiteral("App language"), m_language));
    m_restartRow = new QWidget;
    auto* restartColumn = new QVBoxLayout(m_restartRow);
    restartColumn->setContentsMargins(0, 0, 0, 0);
    auto* restartLine = new QHBoxLayout;
    m_restartNote = SettingsKit::note(QString());
    m_restartNote->setObjectName(QStringLiteral("restartNote"));
    restartLine->addWidget(m_restartNote, 1);
    auto* restartButton = new QPushButton(QStringLiteral("Restart now"));
    restartLine->addWidget(restartButton);
    restartColumn->addLayout(restartLine);
    m_restartError = SettingsKit::errorCaption();
    restartColumn->addWidget(m_restartError);
    // The caller can have the row shown from the start, for a language changed before this tab was
    // built; otherwise it waits for the first pick.
    m_restartRow->setVisible(languageChanged);
    language->addRow(m_restartRow);
    // Reads the language's name from the picker, so it must run after the picker's index is set.
    // With a language that has no texts, the note promises only its dates and numbers.
    const auto describe = [this](const QString& value) {
        // Only English texts are written: a restart into another language changes its dates and
        // numbers, and the page says just that.
        m_restartNote->setText(value.isEmpty() || InterfaceLanguage::hasTexts(value)
                                   ? QStringLiteral("Restart Talvoren to switch the language.")
                                   : QStringLiteral("Talvoren's texts are in English only for now. Restart "
                                                    "Talvoren to show dates and numbers in %1.")
                                         .arg(m_language->currentText()));
    };
    describe(interfaceLanguage(m_services.preferences));
    // The activated signal comes from the user's picks and not from setCurrentIndex, so filling in
    // the picker above writes no preference. By then the picker already shows the new item, which
    // describe() relies on.
    connect(m_language, &QComboBox::activated, this, [this, describe](int index) {
        setInterfaceLanguage(m_services.preferences, languageValues.value(index));
        describe(languageValues.value(index));
        m_restartRow->show();
    });
    connect(restartButton, &QPushButton::clicked, this, &AdvancedTab::restart);

    auto* diagnostics = SettingsForm::section(page, QStringLiteral("Diagnostics"), QString());
    // Without a view from the services, the summary is taken once, here, and does not follow later
    // changes.
    diagnostics->addRow(m_services.diagnostics ? m_services.diagnostics()
                                               : SettingsKit::note(Diagnostics::summary()));
    diagnostics->addRow(SettingsForm::boundSwitch(
        settings, QStringLiteral("Share anonymous usage counts and crash reports"),
        QStringLiteral(
            "Once a day: how many dictations, words and failures, and which engine. Never your words or "
            "app names."),
        &AppSettings::shareUsage, &AppSettings::setShareUsage, &AppSettings::shareUsageChanged));
    auto* feedback = new QPushButton(QStringLiteral("Send Feedback…"));
    connect(feedback, &QPushButton::clicked, this, [this] {
        if (m_services.openFeedback) m_services.openFeedback();
    });
    auto* feedbackLine = new QHBoxLayout;
    feedbackLine->addWidget(feedback);
    feedbackLine->addStretch(1);
    diagnostics->addRow(SettingsForm::row(feedbackLine));
}

bool AdvancedTab::restartShown() const {
    // Asks for the row's own hidden flag. isVisible() would also be false whenever the tab or its
    // window is not on screen, even with the row switched on.
    return !m_restartRow->isHidden();
}

QString AdvancedTab::restartError() const {
    return m_restartError->isHidden() ? QString() : m_restartError->text();
}

void AdvancedTab::restart() {
    QString why;
    // A launch that fails keeps this instance: quitting would leave the user with no Talvoren.
    if (!m_services.relaunch(&why)) {
        SettingsForm::showError(
            m_restartError,
            QStringLiteral("Couldn't restart Talvoren: %1. It keeps running; quit and open it "
                           "again to switch the language.")
                .arg(why));
        return;
    }
    // Quitting waits for the event loop, so the click handler returns first. The timer holds its
    // own copy of the callback and is tied to the application, so it still fires if the tab is
    // gone by then.
    QTimer::singleShot(0, qApp, m_services.quit);
}

} // namespace talvoren
