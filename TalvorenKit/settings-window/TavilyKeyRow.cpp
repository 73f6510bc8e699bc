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
    m_field = new QLineEdit(Keychain::get(secrets, QStringLiteral("tavily")), content);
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
        if (key == Keychain::get(m_secrets, QStringLiteral("tavily"))) return;
        Keychain::setLater(m_secrets, key, QStringLiteral("tavily"), error,
                           [error](SecretStore::WriteResult result) {
                               SettingsForm::showError(error, Keychain::message(result));
                           });
    });
}

} // namespace talvoren
