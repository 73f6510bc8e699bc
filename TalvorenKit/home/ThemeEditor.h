#pragma once

#include "settings/UserTheme.h"

#include <QColor>
#include <QString>

#include <optional>

namespace talvoren {

class AppSettings;

// The theme operations of the appearance page over the settings object: make a theme current,
// save, import, export and delete, and edit one colour. Each returns the page's message, if any.
//
// Main thread only.
class ThemeEditor {
public:
    enum class Field { accent, command, ask };

    explicit ThemeEditor(AppSettings& settings) : m_settings(settings) {}

    // The copy keeps the custom theme's id, and its name unless `keepName`; the indicator
    // switches to the custom theme.
    void use(const UserTheme& theme, bool keepName);
    // "Saved “name”" or "Updated “name”" (the first saved theme of the same name is replaced).
    QString save();
    // Appends the file's theme and makes it current: "Imported “name”", or "That isn't a
    // Talvoren theme" and no change.
    QString importFile(const QString& path);
    // Writes the theme file: "Exported" or "Couldn't export".
    QString exportTo(const UserTheme& theme, const QString& path);
    // Every saved theme with that id goes; the custom theme stays.
    void remove(const UserTheme& theme);

    QColor colour(Field field) const;
    void setColour(Field field, const QColor& colour);
    void setName(const QString& name);

    // "<name>.talvorentheme"
    static QString proposedFileName(const UserTheme& theme);

private:
    AppSettings& m_settings;
};

} // namespace talvoren
