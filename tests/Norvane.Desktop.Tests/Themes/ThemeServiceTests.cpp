/*
 * Exercises ThemeService from the stored setting to the colours on the application. The fixture
 * gives the service a temporary settings folder, a cached configuration and its own
 * ThemeResources, so a test can write the file, act on the service, and then look at the file, the
 * configuration, the resources or the application's palette. The settings file must be written
 * before the first call of Config or Service, which load from it. The palette and style sheet of
 * the application are shared by all tests in the process.
 */
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace Norvane;

namespace {

// A settings folder of its own and theme resources of its own for each test.
class ThemeServiceFixture : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    QString SettingsFile() const { return m_temp.filePath(QStringLiteral("config.json")); }

    void WriteSettings(const QByteArray& json)
    {
        QFile f(SettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    QByteArray ReadSettings() const
    {
        // A file that cannot be opened reads as empty, so a check for some content fails instead
        // of crashing.
        QFile f(SettingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Created on first use, so a test can write its settings first, and kept afterwards, so the
    // test sees the same object that the service changes.
    std::shared_ptr<IConfigService> Config()
    {
        if (!m_config)
            m_config = std::make_shared<ConfigService>(std::make_shared<JsonConfigStore>(m_temp.path()));
        return m_config;
    }

    // Each call builds a new service, but all of them share the fixture's configuration and
    // resources.
    ThemeService Service() { return ThemeService(Config(), &m_resources); }

    QTemporaryDir m_temp;
    ThemeResources m_resources;
    std::shared_ptr<IConfigService> m_config;
};

TEST_F(ThemeServiceFixture, TheStoredThemeIsReadIgnoringCaseAndAnythingElseStartsDark)
{
    // A number in the text is taken as a theme's value: "1" gives Light, while "7" matches no
    // theme and falls back to Dark like an unknown name, an empty text or a missing entry.
    const std::pair<const char*, AppTheme> cases[] = {
        { R"({"theme": "light"})", AppTheme::Light },
        { R"({"theme": "SYSTEM"})", AppTheme::System },
        { R"({"theme": "Dark"})", AppTheme::Dark },
        { R"({"theme": "1"})", AppTheme::Light },
        { R"({"theme": "Purple"})", AppTheme::Dark },
        { R"({"theme": "7"})", AppTheme::Dark },
        { R"({"theme": ""})", AppTheme::Dark },
        { R"({})", AppTheme::Dark },
    };
    for (const auto& [json, expected] : cases) {
        WriteSettings(json);
        // Without the reset the configuration loaded for the first case would be reused, and every
        // later case would still see "light".
        m_config.reset();
        EXPECT_EQ(Service().Current(), expected) << json;
    }
    EXPECT_THROW(ThemeService(nullptr, &m_resources), ArgumentError);
}

TEST_F(ThemeServiceFixture, ApplySavesOnlyAChangedThemeAndToggleAlternatesDarkAndLight)
{
    WriteSettings(R"({"theme": "Dark"})");
    ThemeService service = Service();
    // Removed only after the service has loaded its theme. From here on the file exists again only
    // if something saves it, which makes a needless save visible.
    QFile::remove(SettingsFile());
    service.Apply(AppTheme::Dark);
    EXPECT_FALSE(QFile::exists(SettingsFile())) << "the unchanged theme was saved";

    service.Apply(AppTheme::System);
    EXPECT_EQ(Config()->Current().Theme(), QStringLiteral("System"));
    EXPECT_TRUE(ReadSettings().contains("\"theme\": \"System\""));

    // Toggle leaves System for Dark, whatever the desktop shows. After that it swaps Dark and
    // Light, and both the service and the configuration must hold the new theme.
    const std::pair<AppTheme, AppTheme> toggles[] = { { AppTheme::System, AppTheme::Dark },
        { AppTheme::Dark, AppTheme::Light }, { AppTheme::Light, AppTheme::Dark } };
    for (const auto& [from, to] : toggles) {
        service.Apply(from);
        service.Toggle();
        EXPECT_EQ(service.Current(), to);
        EXPECT_EQ(Config()->Current().Theme(), AppThemeName(to));
    }
}

TEST_F(ThemeServiceFixture, SwitchingTheVariantRecoloursTheApplication)
{
    ThemeService service = Service();
    service.Apply(AppTheme::Dark);
    // fromRgba reads the number as alpha, red, green, blue, so the leading FF means opaque.
    EXPECT_EQ(m_resources.Color(QStringLiteral("Brush.Bg.PanelActive")), QColor::fromRgba(0xFF1B1F27));
    EXPECT_EQ(m_resources.Color(QStringLiteral("Brush.Border.Active")), QColor::fromRgba(0xFF4C8DFF));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF0E1014));
    // The same colour as the active panel's above, as it is written in the style sheet, in
    // lower-case hex.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#1b1f27")));

    service.Apply(AppTheme::Light);
    EXPECT_EQ(m_resources.Color(QStringLiteral("Brush.Bg.PanelActive")), QColor::fromRgba(0xFFF0F4FF));
    EXPECT_EQ(m_resources.Color(QStringLiteral("Brush.Border.Active")), QColor::fromRgba(0xFF2D6CDF));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFFF4F5F7));

    service.Apply(AppTheme::System);
    // The desktop running the test may be light or dark, so the expected variant is asked of the
    // service rather than fixed.
    EXPECT_EQ(m_resources.Variant(), service.SystemVariant());
}

// A desktop switching between light and dark installs its new palette in the running program.
QPalette DesktopPalette(bool dark)
{
    // Both colours are set because the lightness of the text against that of the window decides
    // what counts as dark: 230 on 30 is dark, 10 on 250 is light.
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(250, 250, 250));
    palette.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(10, 10, 10));
    return palette;
}

TEST_F(ThemeServiceFixture, ASystemThemeFollowsTheDesktopWhileTheProgramRuns)
{
    ThemeService service = Service();
    service.Apply(AppTheme::System);

    // Setting the palette from outside plays the part of the desktop. Its window grey of 250 must
    // not stay: the service takes the variant from it and puts the theme's own F4F5F7 in place.
    QApplication::setPalette(DesktopPalette(false));
    EXPECT_EQ(service.SystemVariant(), ThemeVariant::Light);
    EXPECT_EQ(m_resources.Variant(), ThemeVariant::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFFF4F5F7));

    QApplication::setPalette(DesktopPalette(true));
    EXPECT_EQ(m_resources.Variant(), ThemeVariant::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF0E1014));

    // A fixed theme keeps its colours over the desktop's, and only System moves.
    service.Apply(AppTheme::Dark);
    // The light desktop palette arrives while Dark is fixed, and the application's palette is the
    // theme's dark one again afterwards. The switch to System below still has to give Light, so
    // the desktop's variant must be remembered apart from the palette in force.
    QApplication::setPalette(DesktopPalette(false));
    EXPECT_EQ(m_resources.Variant(), ThemeVariant::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF0E1014));
    service.Apply(AppTheme::System);
    EXPECT_EQ(m_resources.Variant(), ThemeVariant::Light);
}

TEST_F(ThemeServiceFixture, PaletteEntriesOverrideFileColoursAndTheirRemovalRestoresTheTheme)
{
    // Class names match whatever their case, as "archive" shows. Image has two entries: the first
    // has a bad colour, and the second, though valid, does not step in for it.
    WriteSettings(R"({"theme": "Dark", "palette": [
        {"class": "archive", "color": "#FF0000"},
        {"class": "Folder", "color": "not a colour"},
        {"class": "Image", "color": "#zz"}, {"class": "image", "color": "#00FF00"},
        {"class": "Video", "color": "#80112233"},
        {"class": "Marked", "color": "#123456"},
        {"class": "Nonsense", "color": "#123456"}]})");
    ThemeService service = Service();
    service.Apply(AppTheme::Dark);

    const auto key = [](const char* name) { return ThemeTokens::FileBrushKey(QString::fromLatin1(name)); };
    EXPECT_EQ(m_resources.Color(key("Archive")), QColor(255, 0, 0));
    // Unparsable colours are no entry; only the first entry of a class counts.
    EXPECT_FALSE(m_resources.HasOverride(key("Folder")));
    // With its entry dropped, Folder shows the dark theme's own colour.
    EXPECT_EQ(m_resources.Color(key("Folder")), QColor::fromRgba(0xFF6FB3FF));
    EXPECT_FALSE(m_resources.HasOverride(key("Image")));
    // An eight-digit colour starts with its alpha, so 80 makes this one half transparent.
    EXPECT_EQ(m_resources.Color(key("Video")), QColor::fromRgba(0x80112233));
    // Only colour classes can be overridden.
    EXPECT_FALSE(m_resources.HasOverride(key("Marked")));
    EXPECT_FALSE(m_resources.HasOverride(key("Nonsense")));

    // The override holds in the other theme too.
    service.Apply(AppTheme::Light);
    EXPECT_EQ(m_resources.Color(key("Archive")), QColor(255, 0, 0));

    // Clearing the list changes nothing on screen until the next Apply. That Apply names the theme
    // already in use, so it must read the palette again even when the theme stays the same.
    Config()->Current().Palette().clear();
    service.Apply(AppTheme::Light);
    EXPECT_EQ(m_resources.Color(key("Archive")), QColor::fromRgba(0xFFA66514));
    service.Apply(AppTheme::Dark);
    EXPECT_EQ(m_resources.Color(key("Archive")), QColor::fromRgba(0xFFE0A33E));
}

TEST(ThemeResources, ADarkDesktopPaletteHasLighterTextThanWindow)
{
    // Only these two roles are set, as the comparison needs no others: 230 is lighter than 30,
    // while 10 is darker than 240.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(10, 10, 10));
    EXPECT_TRUE(ThemeResources::IsDarkPalette(dark));
    EXPECT_FALSE(ThemeResources::IsDarkPalette(light));
}

} // namespace
