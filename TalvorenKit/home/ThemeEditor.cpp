/*
 * Edits themes through the settings object, which holds all the state. Each change reads a copy of
 * the custom theme or of the saved list, alters the copy and stores it whole, so nothing takes
 * effect before the setter runs. Picking or recolouring a theme also switches the indicator to the
 * custom one; renaming, saving and deleting leave that choice alone.
 */
#include "home/ThemeEditor.h"

#include "platform/Folders.h"
#include "settings/AppSettings.h"
#include "settings/UserTheme.h"

#include <QFile>

namespace talvoren {

namespace {
QString quoted(const QString& name) {
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

// The result refers into `theme`, so it must not outlive it. Accent leaves the switch to share the
// final return, which also covers a value outside the enum.
QString& field(UserTheme& theme, ThemeEditor::Field f) {
    switch (f) {
    case ThemeEditor::Field::command:
        return theme.command;
    case ThemeEditor::Field::ask:
        return theme.ask;
    case ThemeEditor::Field::accent:
        break;
    }
    return theme.accent;
}
} // namespace

void ThemeEditor::use(const UserTheme& theme, bool keepName) {
    const UserTheme current = m_settings.customTheme();
    UserTheme copy = theme;
    copy.id = current.id;
    if (!keepName) copy.name = current.name;
    m_settings.setCustomTheme(copy);
    m_settings.setIndicatorTheme(IndicatorTheme::custom);
}

QString ThemeEditor::save() {
    const UserTheme custom = m_settings.customTheme();
    QList<UserTheme> saved = m_settings.savedThemes();
    for (UserTheme& theme : saved) {
        // Names are compared exactly, case included. The match keeps its id and its place in the
        // list.
        if (theme.name != custom.name) continue;
        const QUuid id = theme.id;
        theme = custom;
        theme.id = id;
        m_settings.setSavedThemes(saved);
        return QStringLiteral("Updated ") + quoted(custom.name);
    }
    UserTheme copy = custom;
    // A new id keeps the saved entry apart from the custom theme, since remove() goes by id alone.
    copy.id = QUuid::createUuid();
    saved << copy;
    m_settings.setSavedThemes(saved);
    return QStringLiteral("Saved ") + quoted(custom.name);
}

QString ThemeEditor::importFile(const QString& path) {
    const auto theme = UserTheme::readFile(path);
    if (!theme) return QStringLiteral("That isn't a Talvoren theme");
    // Unlike save(), this doesn't look for a theme of the same name: importing one file twice
    // leaves two entries.
    m_settings.setSavedThemes(m_settings.savedThemes() << *theme);
    use(*theme, true);
    return QStringLiteral("Imported ") + quoted(theme->name);
}

QString ThemeEditor::exportTo(const UserTheme& theme, const QString& path) {
    return Folders::writeOwnFile(path, theme.encodeFile(), UserTheme::maxFileBytes)
               ? QStringLiteral("Exported")
               : QStringLiteral("Couldn't export");
}

void ThemeEditor::remove(const UserTheme& theme) {
    QList<UserTheme> saved = m_settings.savedThemes();
    saved.removeIf([&](const UserTheme& t) { return t.id == theme.id; });
    m_settings.setSavedThemes(saved);
}

QColor ThemeEditor::colour(Field f) const {
    UserTheme custom = m_settings.customTheme();
    // A stored colour that doesn't parse shows as the fallback; the setting itself is not
    // rewritten.
    return parseHex(field(custom, f)).value_or(UserTheme::fallback());
}

void ThemeEditor::setColour(Field f, const QColor& colour) {
    UserTheme custom = m_settings.customTheme();
    field(custom, f) = hexString(colour);
    m_settings.setCustomTheme(custom);
    m_settings.setIndicatorTheme(IndicatorTheme::custom);
}

void ThemeEditor::setName(const QString& name) {
    UserTheme custom = m_settings.customTheme();
    custom.name = name;
    m_settings.setCustomTheme(custom);
}

QString ThemeEditor::proposedFileName(const UserTheme& theme) {
    return theme.name + QLatin1Char('.') + UserTheme::fileExtension;
}

} // namespace talvoren
