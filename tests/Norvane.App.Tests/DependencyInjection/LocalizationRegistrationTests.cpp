#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include "ScopedSettingsHome.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(LocalizationRegistration, TheServiceReadsTheUsersLanguageFolderAndStartsInTheSetLanguage)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    home.WriteSettings(R"({"language": "de"})");
    home.Write(QStringLiteral("NorvaneVarnock/lang/de.json"),
        R"({"_meta.englishName": "German", "common.cancel": "Abbrechen"})");

    {
        ServiceCollection services;
        AddNorvaneCore(services);
        AddNorvaneApp(services);
        auto provider = services.BuildServiceProvider();
        const auto localization = provider->GetRequiredService<ILocalizationService>();
        EXPECT_EQ(localization, provider->GetRequiredService<ILocalizationService>());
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
