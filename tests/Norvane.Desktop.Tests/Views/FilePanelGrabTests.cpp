/*
 * Renders a file panel over a temporary folder into an image and compares chosen pixels with the
 * theme's colour tokens, once in dark and once in light. Expected backgrounds come from blending
 * translucent row tints over the panel colour, and name colours are searched for inside the row of
 * the file. The same panel is then switched to tiles, where the thumbnail is polled for. The theme
 * variant and the application font belong to the whole process, so the test saves them first and
 * puts them back at the end.
 */
#include "Views/FilePanelTestSupport.h"

#include "Norvane.Desktop/Themes/ThemeResources.h"
#include "Norvane.Desktop/Views/FilePanelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QListView>
#include <QTest>

#include <tuple>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Blends by the alpha of the upper colour: white at alpha 0.25 over black gives 0.25 in each
// channel, about 64 of 255. The lower colour must be opaque, since its alpha is not looked at.
QColor Over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
        top.blueF() * a + bottom.blueF() * (1 - a));
}

// Compares channel by channel and ignores alpha. The default tolerance absorbs the rounding of a
// blend: 100 against 102 passes, 100 against 103 does not.
bool Near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of the area has (nearly) the colour: text is anti-aliased, but the
// stems of its letters carry the full colour.
bool Shows(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Near(image.pixelColor(x, y), colour, 12))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(FilePanelGrab, DarkAndLightPanelsShowTheirTokens)
{
    LocalPanels world;
    ASSERT_TRUE(world.dir.isValid());
    world.MakeFolder(QStringLiteral("src"));
    for (const char* name : { "backup.zip", "song.mp3", "movie.mkv", "run.sh", "main.cpp", "notes.txt", "readme",
             "a rather long document name that will not fit in the column.pdf" })
        world.MakeFile(QString::fromUtf8(name), QByteArray(1536, 'x'));
    // One flat colour, so the thumbnail check further down can probe a single pixel however the
    // picture was scaled.
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0xA0, 0x60));
    ASSERT_TRUE(picture.save(world.PathOf(QStringLiteral("photo.png")), "PNG"));
    const QFont savedFont = QApplication::font();
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        QFont inter(QStringLiteral("Inter"));
        inter.setPixelSize(13);
        QApplication::setFont(inter);
    }
    ThemeResources& theme = ThemeResources::Instance();
    const ThemeVariant savedVariant = theme.Variant();

    auto panel = world.MakePanel();
    RecordingHost host;
    // The host sets the active flag just on the panels in this list; without the entry the panel
    // would stay inactive and the active border and selection colours would not match.
    host.Panels = { panel.get() };
    FilePanelView view;
    view.SetHost(&host);
    view.SetPanel(panel.get());
    view.resize(640, 460);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(Await(panel->NavigateCoreAsync(world.Local(), true)));
    host.SetActivePanel(panel.get());
    for (const char* marked : { "song.mp3", "main.cpp" })
        panel->ToggleMark(panel->Items()->At(RowOf(*panel, QString::fromUtf8(marked))));
    panel->SetSelectedItem(panel->Items()->At(RowOf(*panel, QStringLiteral("notes.txt"))));

    QListView* list = view.findChild<QListView*>(QStringLiteral("FileList"));
    // visualRect answers in viewport coordinates, while the grabbed image starts at the corner of
    // the whole view, so the corner is mapped across.
    const auto rowRect = [&](const char* name) {
        const QRect r = list->visualRect(list->model()->index(RowOf(*panel, QString::fromUtf8(name)), 0));
        return QRect(list->viewport()->mapTo(&view, r.topLeft()), r.size());
    };

    for (const auto& [variant, fileName] : { std::tuple { ThemeVariant::Dark, "file-panel-dark.png" },
             std::tuple { ThemeVariant::Light, "file-panel-light.png" } }) {
        theme.SetVariant(variant);
        theme.ApplyToApplication();
        // Lets pending style and layout events run before the grab, so that the rectangles and the
        // pixels belong to the same state.
        QApplication::processEvents();
        const QImage image = view.grab().toImage();
        image.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(fileName));
        const auto token = [&](const char* key) { return *ThemeTokens::Find(variant, QString::fromLatin1(key)); };
        const QColor panelBg = token("Brush.Bg.PanelActive");

        EXPECT_TRUE(Near(image.pixelColor(image.width() / 2, 0), token("Brush.Border.Active"))) << fileName;
        EXPECT_TRUE(Near(image.pixelColor(image.width() / 2, image.height() - 1), token("Brush.Border.Active")));
        // Empty list area below the last row.
        const QRect last = list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0))
                               .translated(list->viewport()->mapTo(&view, QPoint(0, 0)));
        // The eleven rows must end at least 40 pixels above the bottom of the list. More files in
        // the folder would move this probe off the empty area.
        EXPECT_TRUE(Near(image.pixelColor(last.center().x(), last.bottom() + 40), panelBg)) << fileName;
        // Backgrounds in the row padding, left of the first cell.
        const auto padding = [&](const char* name) {
            const QRect r = rowRect(name);
            return image.pixelColor(r.left() + 2, r.center().y());
        };
        const int photoRow = RowOf(*panel, QStringLiteral("photo.png"));
        // Odd rows carry the alternate tint: row 3 expects it blended over the panel colour, row 4
        // the plain panel colour.
        const QColor photoExpected = photoRow % 2 == 1 ? Over(token("Brush.Row.Alt"), panelBg) : panelBg;
        EXPECT_TRUE(Near(padding("photo.png"), photoExpected)) << fileName;
        // The mark is expected straight over the panel colour whatever the row's parity, unlike
        // the cursor tint below, which lies over the stripe.
        EXPECT_TRUE(Near(padding("song.mp3"), Over(token("Brush.Row.Marked"), panelBg))) << fileName;
        const int notesRow = RowOf(*panel, QStringLiteral("notes.txt"));
        const QColor notesBelow = notesRow % 2 == 1 ? Over(token("Brush.Row.Alt"), panelBg) : panelBg;
        EXPECT_TRUE(Near(padding("notes.txt"), Over(token("Brush.Sel.Active"), notesBelow))) << fileName;
        // Names in their class colours.
        EXPECT_TRUE(Shows(image, rowRect("src"), token("Brush.File.Folder"))) << fileName;
        EXPECT_TRUE(Shows(image, rowRect(".."), token("Brush.File.Parent"))) << fileName;
        EXPECT_TRUE(Shows(image, rowRect("backup.zip"), token("Brush.File.Archive"))) << fileName;
        EXPECT_TRUE(Shows(image, rowRect("readme"), token("Brush.File.Default"))) << fileName;
    }

    // The same rows as tiles: the picture of the image file, glyphs for the others.
    panel->SetShowThumbnails(true);
    EXPECT_EQ(list->viewMode(), QListView::IconMode);
    EXPECT_EQ(list->model(), panel->Items());
    const QRect photo = rowRect("photo.png");
    // The picture may arrive after the switch to tiles, so each poll grabs the view anew. The
    // light variant is still set from the last turn of the loop.
    const auto pictureShown = [&] {
        const QImage tiles = view.grab().toImage();
        return Near(tiles.pixelColor(photo.center().x(), photo.top() + 6 + 48), QColor(0x20, 0xA0, 0x60));
    };
    EXPECT_TRUE(SpinUntil(pictureShown));
    view.grab().toImage().save(QCoreApplication::applicationDirPath() + QStringLiteral("/file-panel-tiles-light.png"));
    panel->SetShowThumbnails(false);
    EXPECT_EQ(list->viewMode(), QListView::ListMode);

    theme.SetVariant(savedVariant);
    // Later tests in the same process would otherwise inherit the style sheet applied in the loop.
    qApp->setStyleSheet(QString());
    QApplication::setFont(savedFont);
}
