#pragma once

#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <optional>

class QBoxLayout;
class QDialog;
class QLabel;
class QListView;
class QPushButton;
class QSize;
class QVBoxLayout;
class QWidget;

namespace Norvane {

// How a row of a list window is drawn.
enum class RowStyle {
    // The name, below it the detail in small secondary text, and the badge boxed at the right.
    TwoLine,
    // The name in semi-bold and the detail in small secondary text at the right.
    NameAndNote,
    // One line of text.
    Plain,
};

// One row of a list window: what it shows and the key it stands for.
struct ListRow
{
    QString Name;
    QString Detail;
    QString Badge;
    QString Key;
    bool operator==(const ListRow&) const = default;
};

// Draws the rows of the list windows in the theme's colours, looked up at each paint so a
// theme switch recolours an open window.
class ListRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int DetailRole = Qt::UserRole + 1;
    static constexpr int BadgeRole = Qt::UserRole + 2;
    static constexpr int KeyRole = Qt::UserRole + 3;

    ListRowDelegate(RowStyle style, bool monospaceBadge, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    RowStyle m_style;
    bool m_monospaceBadge;
};

// A single-selection list over its own row model, drawn by a ListRowDelegate.
class RowList
{
public:
    static QListView* Make(QWidget* parent, const char* objectName, RowStyle style, bool monospaceBadge = false);
    static void SetRows(QListView* list, const QList<ListRow>& rows);
    static int Count(const QListView* list);
    // -1 when no row is selected.
    static int SelectedIndex(const QListView* list);
    // -1 clears the selection.
    static void Select(QListView* list, int index);
    static std::optional<QString> SelectedKey(const QListView* list);
};

// A heading (semi-bold, 14 pixels) and below it a small secondary hint, both from keys.
void AddHeading(QBoxLayout* into, QWidget* parent, const char* headingKey, const char* hintKey);

// The frame of a resizable manager window (connections, settings): its name, a title and a
// semi-bold heading, and the outer layout the window's body goes into.
QVBoxLayout* BeginManagerWindow(QDialog* window, const char* objectName, const char* titleKey, const char* headingKey,
    const QSize& size, const QSize& minimum, int headingPixels, int headingGap);

// A label whose text follows the key's translation, in a theme role ("secondary", "heading").
QLabel* KeyLabel(QWidget* parent, const char* key, const char* themeRole, int pixelSize = 0, int weight = 0);

// A caption in the secondary colour over a field, 4 pixels apart, in a layout of no margins.
QVBoxLayout* CaptionOver(QWidget* parent, const char* captionKey, QWidget* field, int fieldStretch = 0);

// A button whose text follows the key's translation, with auto-default off so focus never
// makes it the default.
QPushButton* KeyButton(QWidget* parent, const char* objectName, const char* key, int minimumWidth);

} // namespace Norvane
