/*
 * Shows a header and a tree over a FolderTreeViewModel and keeps the tree's current item and the
 * model's selected node in step. SetModel wires both directions and drops the old wiring, while
 * expanding a node goes through OnExpanded to the model, which loads the folder. Colours come from
 * ThemeResources and are applied again whenever the theme changes. paintEvent draws the rounded
 * panel that shows through the transparent children.
 */
#include "Norvane.Desktop/Views/FolderTreeControl.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/ViewModels/FolderTreeViewModel.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace Norvane {

namespace {

constexpr int BorderWidth = 2;
constexpr int CornerRadius = 6;

// A folder glyph before each name, the name cut with an ellipsis.
class FolderNodeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the text from the model, so the glyph has to be added after it or it
        // would be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = QStringLiteral("📁 ") + option->text;
        option->textElideMode = Qt::ElideRight;
    }
};

} // namespace

FolderTreeViewModel* FolderTreeControl::Model() const
{
    return m_model;
}

FolderTreeControl::FolderTreeControl(QWidget* parent)
    : QWidget(parent)
    , m_header(new QLabel(this))
    , m_tree(new QTreeView(this))
{
    // Before the children are laid in: they are polished once, when first shown.
    ApplyTheme();
    auto* layout = new QVBoxLayout(this);
    // Margins as wide as the border keep the children from covering the frame drawn in paintEvent.
    layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    layout->setSpacing(0);
    auto* header = new QFrame(this);
    header->setProperty("panelPart", QStringLiteral("treeheader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 5, 8, 5);
    QFont bold = m_header->font();
    bold.setWeight(QFont::DemiBold);
    m_header->setFont(bold);
    TrBinding::Bind(m_header, "text", QStringLiteral("foldertree.label"));
    headerLayout->addWidget(m_header);
    layout->addWidget(header);

    m_tree->setObjectName(QStringLiteral("Tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setUniformRowHeights(true);
    // A view does not own its delegate; the parent given here is what deletes it.
    m_tree->setItemDelegate(new FolderNodeDelegate(m_tree));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeView::expanded, this, &FolderTreeControl::OnExpanded);
    connect(&ThemeResources::Instance(), &ThemeResources::Changed, this, &FolderTreeControl::ApplyTheme);
}

FolderTreeControl::~FolderTreeControl() = default;

void FolderTreeControl::SetModel(FolderTreeViewModel* model)
{
    if (m_model == model)
        return;
    // Ends the old model's SelectedChanged connection, which would otherwise go on moving this
    // tree.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // QTreeView makes a new selection model in setModel and leaves the old one to the caller. It
    // is deleted only after the switch, and its currentChanged connection goes with it.
    QItemSelectionModel* oldSelection = m_tree->selectionModel();
    m_model = model;
    m_tree->setModel(model);
    delete oldSelection;
    if (!model)
        return;
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_model)
            m_model->SetSelected(m_model->NodeAt(current));
    });
    connect(model, &FolderTreeViewModel::SelectedChanged, this, [this] {
        if (!m_model)
            return;
        // The comparison below ends the round trip: a selection that began in the tree comes back
        // here with the index already current and changes nothing.
        const QModelIndex index = m_model->IndexOf(m_model->Selected());
        if (m_tree->currentIndex() != index)
            m_tree->setCurrentIndex(index);
    });
}

void FolderTreeControl::OnExpanded(const QModelIndex& index)
{
    if (!m_model)
        return;
    FolderNode* node = m_model->NodeAt(index);
    if (!node || node->IsLoaded || node->IsPlaceholder)
        return;
    // The model reports nothing; a folder that cannot be listed simply stays empty.
    ThenOn(this, m_model->EnsureLoadedAsync(node), [](QFuture<void> f) {
        try {
            // Rethrows an exception stored in the future, so that the catch can log it.
            f.waitForFinished();
        } catch (const std::exception& e) {
            qWarning("Listing a folder of the tree failed: %s", e.what());
        }
    });
}

void FolderTreeControl::ApplyTheme()
{
    setStyleSheet(ThemeResources::Instance().ExpandStyleSheet(QStringLiteral(R"(
QFrame[panelPart="treeheader"] { background: transparent; border: none; border-bottom: 1px solid @Border.Panel; }
QFrame[panelPart="treeheader"] QLabel { color: @Text.Secondary; background: transparent; }
QTreeView#Tree, QTreeView#Tree > QWidget { background: transparent; border: none; color: @Text.Primary; }
)")));
    // The border and background are painted by hand, outside the style sheet, so they need their
    // own repaint.
    update();
}

void FolderTreeControl::paintEvent(QPaintEvent*)
{
    const ThemeResources& theme = ThemeResources::Instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.Color(QStringLiteral("Brush.Border.Panel")), BorderWidth));
    painter.setBrush(theme.Color(QStringLiteral("Brush.Bg.Panel")));
    // The pen is 2 pixels wide and centred on the path, so moving the path in by 1 keeps the whole
    // stroke inside: at width 100 the path runs from 1 to 99 and the stroke from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), CornerRadius, CornerRadius);
}

} // namespace Norvane
