#pragma once

#include <QWidget>

class QLineEdit;

namespace talvoren {

class SecretStore;

// The web-research key: a masked field whose every edit is stored, trimmed, in the keyring
// account "tavily" (an empty key removes it). A key the keyring refuses is said so under the field.
class TavilyKeyRow : public QWidget {
public:
    explicit TavilyKeyRow(SecretStore& secrets, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }

private:
    SecretStore& m_secrets;
    QLineEdit* m_field;
};

} // namespace talvoren
