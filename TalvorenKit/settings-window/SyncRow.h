#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

namespace talvoren {

class AppSettings;
class FolderSync;

// The folder-sync block: choose the shared folder (or turn folder sync off) and see how the last
// sync went, with "Sync now" and "Show". Everything shown follows `syncFolder` and the sync object.
class SyncRow : public QWidget {
public:
    // Asks the user for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>(QWidget* parent)>;
    using ShowFolder = std::function<void(const QString& path)>;

    SyncRow(AppSettings& settings, FolderSync& sync, ChooseFolder chooseFolder = {},
            ShowFolder showFolder = {}, QWidget* parent = nullptr);

    // "off", "icloud" or "folder".
    static QString mode(const QString& syncFolder, const QString& home);
    static QString iCloudFolder(const QString& home);

    QComboBox* picker() const { return m_picker; }
    QString statusText() const;
    bool statusShown() const;
    // What choosing the entry with this tag does.
    void choose(const QString& tag);

private:
    void refresh();

    AppSettings& m_settings;
    FolderSync& m_sync;
    ChooseFolder m_choose;
    ShowFolder m_show;
    QStringList m_tags; // the tag of each entry the picker offers
    QComboBox* m_picker;
    QWidget* m_statusLine;
    QLabel* m_status;
};

} // namespace talvoren
