#pragma once

#include "settings/NameBook.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace talvoren {

class AppSettings;
class FlowLayout;

// The Dictionary page: names imported from Contacts and Calendar, and the user's own words as
// removable chips.
class DictionaryTab : public QWidget {
    Q_OBJECT
public:
    // Collects names; blocking, run off the main thread.
    using Harvest = std::function<NameBook::Result()>;

    DictionaryTab(AppSettings& settings, Harvest harvest, QWidget* parent = nullptr);

    QLineEdit* entry() const { return m_entry; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* clearNamesButton() const { return m_clearNames; }
    QStringList chips() const;
    QString namesTitle() const;
    QString importNote() const;
    bool importing() const { return m_importing; }

    // Learns each comma-separated piece of the entry, then empties it.
    void addWords();
    void removeWord(const QString& word);
    void importNames();

Q_SIGNALS:
    void importFinished();

private:
    void refreshNames();
    void refreshChips();

    AppSettings& m_settings;
    Harvest m_harvest;
    bool m_importing = false;
    std::optional<QString> m_note;
    QLabel* m_namesTitle;
    QLabel* m_noteLabel;
    QPushButton* m_clearNames;
    QPushButton* m_import;
    QLineEdit* m_entry;
    QPushButton* m_add;
    QWidget* m_chips;
    FlowLayout* m_flow;
    QLabel* m_noWords;
};

} // namespace talvoren
