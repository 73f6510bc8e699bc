#pragma once

#include "settings/SharedTypes.h"

#include <QWidget>

class QVBoxLayout;

namespace talvoren {

class AppSettings;

// The Snippets page: trigger phrases and the texts they expand to, stored as typed on every edit.
class SnippetsTab : public QWidget {
public:
    explicit SnippetsTab(AppSettings& settings, QWidget* parent = nullptr);

    void addSnippet();
    void removeSnippet(const QUuid& id);
    // The rows' editors, in list order.
    QList<QWidget*> rows() const;

private:
    void sync();
    void edit(const QUuid& id, const std::function<void(Snippet&)>& change);

    AppSettings& m_settings;
    QVBoxLayout* m_rows;
    QList<QUuid> m_shown;
};

} // namespace talvoren
