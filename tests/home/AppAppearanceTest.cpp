#include "settings/AppAppearance.h"

#include "settings/AppSettings.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "ui/Talv.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The settings only store the choice; the palette follows it through the observer the
// delegates install, from the event loop once every other observer has seen the new value.
TEST(AppAppearanceTest, ThePaletteFollowsTheSettingAfterItsObservers) {
    testing::MemoryPreferences standard, scratch;
    testing::MemorySecretStore secrets;
    AppSettings settings(standard, scratch, secrets,
                         LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}});
    settings.setAppAppearance(AppAppearance::light);
    apply(AppAppearance::light);
    followSettings(settings);

    QList<bool> darkWhenTold;
    QObject::connect(&settings, &AppSettings::appAppearanceChanged, &settings,
                     [&] { darkWhenTold << Talv::isDark(QApplication::palette()); });

    const struct {
        AppAppearance choice;
        bool dark;
    } steps[] = {{AppAppearance::dark, true}, {AppAppearance::light, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(toRaw(step.choice).toStdString());
        darkWhenTold.clear();
        settings.setAppAppearance(step.choice);
        EXPECT_EQ(darkWhenTold, QList<bool>{!step.dark}) << "applied before the observers saw the change";
        QCoreApplication::processEvents();
        EXPECT_EQ(Talv::isDark(QApplication::palette()), step.dark);
    }
}

} // namespace
} // namespace talvoren
