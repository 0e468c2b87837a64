/*
 * Checks that the localization service gets its start language from the settings and its texts
 * from the user's language folder. Both files are written before the container is built, so they
 * are in place when the service first looks.
 */
#include "Norvane.App/Localization/ILocalizationService.h"

#include "ScopedSettingsHome.h"
#include "Support/AppContainer.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST(LocalizationRegistration, TheServiceReadsTheUsersLanguageFolderAndStartsInTheSetLanguage)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    home.WriteSettings(R"({"language": "de"})");
    home.Write(QStringLiteral("NorvaneVarnock/lang/de.json"),
        R"({"_meta.englishName": "German", "common.cancel": "Abbrechen"})");

    {
        auto provider = BuildAppContainer();
        const auto localization = provider->GetRequiredService<ILocalizationService>();
        EXPECT_EQ(localization, provider->GetRequiredService<ILocalizationService>());
        // "Cancel" is only the fallback; getting "Abbrechen" proves that the text was read from
        // the user's file.
        EXPECT_EQ(localization->Translate(QStringLiteral("common.cancel"), QStringLiteral("Cancel")),
            QStringLiteral("Abbrechen"));
        bool found = false;
        for (const LanguageInfo& language : localization->Languages())
            found = found || language.Code == QStringLiteral("de");
        EXPECT_TRUE(found);
        provider->Dispose();
    }
}

} // namespace
