#include "settings-window/TavilyKeyRow.h"

#include "settings-window/SettingsForm.h"
#include "settings/Keychain.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace talvoren {

TavilyKeyRow::TavilyKeyRow(SecretStore& secrets, QWidget* parent) : QWidget(parent), m_secrets(secrets) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    m_kept = Keychain::get(secrets, QStringLiteral("tavily"));
    m_field = new QLineEdit(*m_kept, content);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("tvly-…"));
    m_field->setFixedWidth(220);
    m_field->setAccessibleName(QStringLiteral("Tavily API key"));
    line->addWidget(m_field);
    QPushButton* link = SettingsForm::linkButton(QStringLiteral("Get a key"), content);
    line->addWidget(link);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(SettingsKit::labeledRow(QStringLiteral("Tavily API key"), content));
    QLabel* error = SettingsKit::errorCaption();
    column->addWidget(error);

    // A keyring that asks is read in the background: the key fills in when it answers, unless the
    // user has typed meanwhile, and a refusal is said where the key would be.
    if (Keychain::asked(secrets, QStringLiteral("tavily")))
        Keychain::readLater(secrets, QStringLiteral("tavily"), error,
                            [this, error](const Keychain::ReadResult& read) {
                                if (m_field->isModified()) return;
                                m_kept = read.value.value_or(QString());
                                m_field->setText(*m_kept);
                                SettingsForm::showError(error, Keychain::readMessage(read.result));
                            });

    connect(link, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://app.tavily.com/home"))); });
    // Kept once the user is done with the field (Return or the focus leaving), not per keystroke:
    // a keyring that must be unlocked asks at every write. Only a change is written.
    connect(m_field, &QLineEdit::editingFinished, this, [this, error] {
        const QString key = m_field->text().trimmed();
        if (key == m_kept) return;
        m_kept = key;
        Keychain::setLater(m_secrets, key, QStringLiteral("tavily"), error,
                           [this, error, key](SecretStore::WriteResult result) {
                               // Written again the next time the field is done.
                               if (result != SecretStore::WriteResult::ok && m_kept == key) m_kept.reset();
                               SettingsForm::showError(error, Keychain::message(result));
                           });
    });
}

} // namespace talvoren
