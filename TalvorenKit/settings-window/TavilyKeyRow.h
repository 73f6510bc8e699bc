#pragma once

#include <QWidget>

#include <optional>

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
    // What the keyring holds or is being given, as far as the row knows; none after a refusal.
    // Compared with instead of a fresh read: reading a locked keyring prompts, on the main thread.
    std::optional<QString> m_kept;
};

} // namespace talvoren
