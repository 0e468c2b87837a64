/*
 * Renders a sample panel in the dark and the light theme and compares single pixels with the
 * theme's tokens. Render applies a theme through ThemeService, builds a fresh SamplePanel on the
 * shared ThemeResources, and returns its picture after saving it. The colours reach the panel by
 * two paths: the application's style sheet for the widgets, and Recolor for the text of the list
 * rows. A palette entry set before the first switch must survive both themes.
 */
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <tuple>

using namespace Norvane;

namespace {

// A small stand-in for a file panel: a heading, a hint, rows coloured by file class, a
// button and a progress bar, all coloured only through the theme.
class SamplePanel : public QWidget
{
public:
    explicit SamplePanel(ThemeResources& theme)
        : m_theme(theme)
    {
        setObjectName(QStringLiteral("SamplePanel"));
        // A plain QWidget subclass does not paint a style sheet background without this attribute,
        // and the test reads that background at pixel (2, 2).
        setAttribute(Qt::WA_StyledBackground);
        auto* outer = new QVBoxLayout(this);
        m_panel = new QFrame(this);
        m_panel->setObjectName(QStringLiteral("Panel"));
        // Qt matches property selectors when it polishes a widget, so the role and the active flag
        // are set before the panel is first shown. A later change would need a repolish.
        m_panel->setProperty("themeRole", QStringLiteral("panel"));
        m_panel->setProperty("active", true);
        outer->addWidget(m_panel);
        auto* layout = new QVBoxLayout(m_panel);
        auto* heading = new QLabel(QStringLiteral("Documents"), m_panel);
        heading->setProperty("themeRole", QStringLiteral("heading"));
        auto* hint = new QLabel(QStringLiteral("5 items, 1 marked"), m_panel);
        hint->setProperty("themeRole", QStringLiteral("secondary"));
        m_list = new QListWidget(m_panel);
        m_list->setObjectName(QStringLiteral("Rows"));
        m_list->setAlternatingRowColors(true);
        for (const auto& [name, cls] : { std::pair { "..", "Parent" }, { "src", "Folder" }, { "backup.zip", "Archive" },
                 { "photo.png", "Image" }, { "notes.txt", "Document" } }) {
            auto* item = new QListWidgetItem(QString::fromLatin1(name), m_list);
            // The row stores its brush key rather than a colour, so Recolor can look the colour up
            // again after a theme switch.
            item->setData(Qt::UserRole, ThemeTokens::FileBrushKey(QString::fromLatin1(cls)));
        }
        m_list->setCurrentRow(4);
        auto* button = new QPushButton(QStringLiteral("Copy"), m_panel);
        button->setAutoDefault(false);
        auto* progress = new QProgressBar(m_panel);
        progress->setValue(60);
        layout->addWidget(heading);
        layout->addWidget(hint);
        layout->addWidget(m_list);
        layout->addWidget(button);
        layout->addWidget(progress);
        // Changed reports later switches only, so the first colouring is done by hand. Render has
        // already applied the theme by then.
        Recolor();
        // With the panel as context object the connection ends when the panel is destroyed. The
        // resources live on from one Render call to the next.
        QObject::connect(&m_theme, &ThemeResources::Changed, this, [this] { Recolor(); });
        resize(260, 300);
    }

    QListWidget* List() const { return m_list; }

private:
    void Recolor()
    {
        for (int i = 0; i < m_list->count(); ++i) {
            auto* item = m_list->item(i);
            item->setForeground(m_theme.Color(item->data(Qt::UserRole).toString()));
        }
    }

    // Held by reference, so the resources must outlive the panel.
    ThemeResources& m_theme;
    QFrame* m_panel;
    QListWidget* m_list;
};

QImage Render(ThemeService& service, ThemeResources& theme, AppTheme which, const QString& fileName)
{
    // The order matters: the theme comes first, then the panel is built and shown, and the pending
    // events are processed so that layout and styling are settled before the grab.
    service.Apply(which);
    SamplePanel panel(theme);
    panel.show();
    QApplication::processEvents();
    const QImage image = panel.grab().toImage();
    // Beside the test executable, in the build folder, for a look by eye.
    image.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
    return image;
}

TEST(ThemeGrab, DarkAndLightRenderFromTheTokensWithThePaletteOverride)
{
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    auto config = std::make_shared<ConfigService>(std::make_shared<JsonConfigStore>(settings.path()));
    // The entry goes into the configuration in memory before the service exists, so the first
    // Apply already finds it.
    config->Current().Palette().append(PaletteEntryConfig { QStringLiteral("Archive"), QStringLiteral("#FF0000") });
    ThemeResources theme;
    ThemeService service(config, &theme);
    const QString archive = ThemeTokens::FileBrushKey(QStringLiteral("Archive"));

    for (const auto& [which, variant, fileName] : { std::tuple { AppTheme::Dark, ThemeVariant::Dark, "theme-dark.png" },
             std::tuple { AppTheme::Light, ThemeVariant::Light, "theme-light.png" } }) {
        const QImage image = Render(service, theme, which, QString::fromLatin1(fileName));
        ASSERT_FALSE(image.isNull());
        // The window shows its background token in a corner and the active panel its own
        // background just inside the border.
        EXPECT_EQ(image.pixelColor(2, 2), *ThemeTokens::Find(variant, QStringLiteral("Brush.Bg.Window"))) << fileName;
        EXPECT_EQ(image.pixelColor(image.width() / 2, 13),
            *ThemeTokens::Find(variant, QStringLiteral("Brush.Bg.PanelActive")))
            << fileName;
        // In the same column, y 11 falls on the panel's border and y 13 inside it. A change to the
        // outer margin or the border width moves both numbers.
        EXPECT_EQ(
            image.pixelColor(image.width() / 2, 11), *ThemeTokens::Find(variant, QStringLiteral("Brush.Border.Active")))
            << fileName;
        // Red archive names in both themes: the override outlives the switch.
        EXPECT_EQ(theme.Color(archive), QColor(0xFF, 0x00, 0x00));
    }
    // The style sheet belongs to the whole application and would otherwise stay in force for later
    // tests.
    qApp->setStyleSheet(QString());
}

} // namespace
