#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Norvane;

namespace {

void Write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(LocalizationRegistration, TheServiceReadsTheUsersLanguageFolderAndStartsInTheSetLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScopedEnvironment environment { { "HOME", dir.path() }, { "XDG_CONFIG_HOME", dir.path() } };
    Write(dir.filePath(QStringLiteral("NorvaneVarnock/config.json")), R"({"language": "de"})");
    Write(dir.filePath(QStringLiteral("NorvaneVarnock/lang/de.json")),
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
