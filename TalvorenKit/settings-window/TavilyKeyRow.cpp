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
