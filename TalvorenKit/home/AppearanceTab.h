#pragma once

#include "home/ThemeEditor.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace talvoren {

class AppSettings;
class PillModel;
class PillView;

// The three indicator models of the previews: dictation, command and ask, recording for 12 s
// at a fixed level, following the settings' style, theme and 0.8 × size.
class PreviewModels {
public:
    explicit PreviewModels(AppSettings& settings);
    ~PreviewModels();
    const QList<PillModel*>& models() const { return m_models; }
    void sync();

private:
    AppSettings& m_settings;
    QList<PillModel*> m_models;
};

// The Themes page: window appearance, every setting of the recording indicator with live
// previews, the editor of the user's own theme, the saved themes, import and export.
class AppearanceTab : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceTab(AppSettings& settings, QWidget* parent = nullptr);
    ~AppearanceTab() override;

    // The file and colour choosers; the defaults are the desktop's dialogs. An empty path or no
    // colour means the user cancelled.
    std::function<QString()> chooseImport;
    std::function<QString(const QString& proposedName)> chooseExport;
    std::function<std::optional<QColor>(const QColor& initial)> chooseColour;

    void importTheme();
    void exportTheme(const UserTheme& theme);
    QString message() const { return m_message; }
    PreviewModels& previews() { return *m_previews; }

private:
    void setMessage(const QString& message);
    void rebuildSaved();
    void refreshEditor();
    // The theme circles and colour wells, repainted and their chosen state told to the bus.
    void repaintChoices();

    AppSettings& m_settings;
    ThemeEditor m_editor;
    std::unique_ptr<PreviewModels> m_previews;
    QString m_message;
    QLabel* m_messageLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QWidget* m_savedSection = nullptr;
    QVBoxLayout* m_savedRows = nullptr;
    QList<QWidget*> m_repaint;
};

} // namespace talvoren
