#pragma once

#include <QList>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

namespace Norvane {

class ColumnLayoutViewModel;
class FilePanelViewModel;
class ThemeResources;
class ThumbnailCache;

// The one painter of a panel's rows: every cell of a row at the widths of the shared column
// layout, colours from the theme by the row's colour class, marks and the cursor; in
// thumbnail mode the same rows as tiles. No widget per row: the only widget a row ever gets
// is the rename box while its name is edited.
class FileRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Space inside a row before the first and after the last cell.
    static constexpr int RowPadding = 6;
    static constexpr int MinRowHeight = 22;
    static constexpr int TileWidth = 116;
    static constexpr int TileMarginX = 4;
    static constexpr int TileMarginY = 6;
    static constexpr int TileImage = 96;

    // One cell of a row or one column header: which column and its span from the left.
    struct Slot
    {
        int Column = 0; // SortColumn value: 0 name … 6 comment
        int Left = 0;
        int Width = 0;
    };

    FileRowDelegate(QAbstractItemView* view, ThemeResources& theme, ThumbnailCache& thumbnails);

    void SetPanel(FilePanelViewModel* panel) { m_panel = panel; }
    void SetTiles(bool tiles) { m_tiles = tiles; }
    bool Tiles() const { return m_tiles; }
    // Builds the rename box of a row; the view wires its keys.
    void SetEditorFactory(std::function<QWidget*(QWidget* parent, const QModelIndex& index)> factory)
    {
        m_editorFactory = std::move(factory);
    }

    // The visible columns between left and right: the optional ones docked right in the
    // order comment, attributes, created, type, modified, size, the name taking the rest;
    // returned from left to right. The name keeps at least NameMinimum of the width: the
    // optional columns that do not fit beside it are left out, the outermost first.
    static QList<Slot> Layout(const ColumnLayoutViewModel* columns, int left, int right);
    static int NameMinimum(int available);
    static constexpr int NameMinimumPixels = 120;
    static constexpr int NameMinimumPercent = 40;
    // The height of a row for a font.
    static int RowHeight(const QFontMetrics& metrics);
    QSize TileSize() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // The rename box's keys and focus are the view's (commit, cancel, what the list may
    // see); the item view's own editor handling must not close or commit it.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void PaintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void PaintTile(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QColor BackgroundOf(int row, bool marked, bool cursor) const;

    QAbstractItemView* m_view;
    ThemeResources& m_theme;
    ThumbnailCache& m_thumbnails;
    FilePanelViewModel* m_panel = nullptr;
    bool m_tiles = false;
    std::function<QWidget*(QWidget*, const QModelIndex&)> m_editorFactory;
};

} // namespace Norvane
