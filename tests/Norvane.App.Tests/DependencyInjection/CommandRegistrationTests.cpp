/*
 * Checks two different ways in which command services use the settings. The key map is a snapshot:
 * it is built once per container from the defaults and the user's bindings. Toolbar and macros
 * instead change the live settings and write them to the file themselves.
 */
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.App/Services/IToolbarService.h"
#include "Norvane.Core/Config/IConfigService.h"

#include "ScopedSettingsHome.h"
#include "Support/AppContainer.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST(CommandRegistration, KeymapIsBuiltOnceFromTheSettingsAndSkipsABadGesture)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());
    // "Ctrl+Shift" names no key, so that entry is dropped without spoiling the next one, which
    // moves F5 from copying to viewing.
    home.WriteSettings(R"({"keymap": [{"gesture": "Ctrl+Shift", "action": "file.copy"},
                                      {"gesture": "F5", "action": "file.view"}]})");

    auto provider = BuildAppContainer();
    const auto keymap = provider->GetRequiredService<Keymap>();
    EXPECT_EQ(keymap->Resolve({ Hotkey(QStringLiteral("F5")) }).first, QStringLiteral("file.view"));
    // F5 was the gesture of "file.copy"; once it is taken away and the bad entry is skipped,
    // nothing is left for that action.
    EXPECT_EQ(keymap->GetPrimaryGesture(QStringLiteral("file.copy")), std::nullopt);
    // Counts the whole merged map, so a change to the default bindings needs a new number here.
    EXPECT_EQ(keymap->Bindings().size(), 54);

    // Later changes of the bindings wait for the next start.
    provider->GetRequiredService<IConfigService>()->Current().Keymap().clear();
    EXPECT_EQ(provider->GetRequiredService<Keymap>(), keymap);
    EXPECT_EQ(keymap->Resolve({ Hotkey(QStringLiteral("F5")) }).first, QStringLiteral("file.view"));
    provider->Dispose();
}

TEST(CommandRegistration, ToolbarAndMacrosWorkOnTheLiveSettingsAndSaveTheFile)
{
    const ScopedSettingsHome home;
    ASSERT_TRUE(home.IsValid());

    auto provider = BuildAppContainer();
    const auto config = provider->GetRequiredService<IConfigService>();
    const auto toolbar = provider->GetRequiredService<IToolbarService>();
    const auto macros = provider->GetRequiredService<IMacroService>();
    EXPECT_EQ(provider->GetRequiredService<IToolbarService>(), toolbar);

    toolbar->Add(QStringLiteral("tools.checksum"));
    macros->Save(QStringLiteral("twice"), { QStringLiteral("file.copy"), QStringLiteral("file.copy") });
    // The default buttons and the added one together.
    EXPECT_EQ(config->Current().Toolbar().size(), 16);
    // The test never saves by itself, so the loaded copy can only match if Add and Save wrote the
    // file.
    const auto reread = config->Store().Load();
    EXPECT_EQ(reread->Toolbar(), config->Current().Toolbar());
    EXPECT_EQ(reread->Macros(), config->Current().Macros());
    provider->Dispose();
}

} // namespace
