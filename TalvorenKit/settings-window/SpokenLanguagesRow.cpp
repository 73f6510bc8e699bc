/*
 * Lets the user tick several languages in a menu and keeps the choice as a list of codes in the
 * settings. A click stores the changed list through toggle(), and the settings' signal then runs
 * refresh(), which sets the button's title and the check marks. The row keeps no copy of the
 * choice, so a change made elsewhere shows in the same way.
 */
#include "settings-window/SpokenLanguagesRow.h"

#include "settings-window/SettingsForm.h"
#include "settings/AppSettings.h"
#include "settings/Languages.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

namespace talvoren {

QString SpokenLanguagesRow::summary(const QStringList& codes) {
    QStringList names;
    for (const QString& code : codes)
        if (!code.isEmpty())
            if (const auto language = Languages::spokenByCode(code)) names << language->name;
    return names.isEmpty() ? QStringLiteral("Any language") : names.join(QStringLiteral(", "));
}

// The order is that of picking: from [en, hi], toggling en gives [hi], and toggling it again gives
// [hi, en]. The title lists the names in that order.
QStringList SpokenLanguagesRow::toggled(const QStringList& codes, const QString& code) {
    QStringList next = codes;
    if (!next.removeOne(code)) next.append(code);
    return next;
}

SpokenLanguagesRow::SpokenLanguagesRow(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    // A push button keeps room for its menu mark beside the text; a tool button draws it over.
    m_button = new QPushButton;
    auto* menu = new QMenu(m_button);
    for (const SpokenLanguage& language : Languages::spoken()) {
        // An entry without a code gets no menu item; choosing nothing is what reads as “Any
        // language”.
        if (language.code.isEmpty()) continue;
        QAction* action = menu->addAction(language.name);
        action->setCheckable(true);
        action->setData(language.code);
        // triggered comes from the user's click and not from setChecked(), so refresh() can set
        // the marks without toggling anything.
        connect(action, &QAction::triggered, this, [this, code = language.code] { toggle(code); });
    }
    m_button->setMenu(menu);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    QWidget* line = SettingsKit::hRow(
        {SettingsKit::twoLineLabel(
             QStringLiteral("Languages I speak"),
             QStringLiteral("Talvoren detects which one you're using each time. Pick only yours, "
                            "so a short clip is never mistaken for another language.")),
         nullptr, m_button},
        12);
    SettingsForm::widen(line);
    box->addWidget(line);
    connect(&m_settings, &AppSettings::spokenLanguagesChanged, this, &SpokenLanguagesRow::refresh);
    refresh();
}

void SpokenLanguagesRow::toggle(const QString& code) {
    m_settings.setSpokenLanguages(toggled(m_settings.spokenLanguages(), code));
}

void SpokenLanguagesRow::refresh() {
    const QStringList codes = m_settings.spokenLanguages();
    m_button->setText(summary(codes));
    for (QAction* action : m_button->menu()->actions())
        action->setChecked(codes.contains(action->data().toString()));
}

} // namespace talvoren
