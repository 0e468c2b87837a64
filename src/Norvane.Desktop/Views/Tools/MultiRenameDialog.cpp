/*
 * Builds a batch rename dialog as a thin face over a shared view model. The inputs are bound to
 * the rule's properties, the list shows the model's preview rows through a painting delegate, and
 * Apply and Undo are bound to the model's commands, so no renaming is done here. The heading and
 * the delegate compute their columns from the same two width helpers and must change together. The
 * destructor takes the list off the preview before the model pointer is released.
 */
#include "Norvane.Desktop/Views/Tools/MultiRenameDialog.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/MultiRenameViewModel.h"
#include "Norvane.Core/Rename/RenameRule.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/Binding.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Norvane {

namespace {

int ArrowWidth(const QFontMetrics& metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("→")) + 16;
}

// One status column for every row, so the new names line up.
int StatusWidth(const QFontMetrics& metrics)
{
    // The column is measured by this one text. A longer status has only the spare 24 pixels to
    // grow into, and 8 of those go to the gap before it.
    return metrics.horizontalAdvance(QStringLiteral("invalid name")) + 24;
}

} // namespace

MultiRenameDialog::MultiRenameDialog(std::shared_ptr<MultiRenameViewModel> model, QWidget* owner)
    : ToolDialog(owner, 760, 600, "mren.title")
    , m_model(std::move(model))
    , m_preview(MakeRowList(this, "PreviewList"))
{
    setObjectName(QStringLiteral("MultiRenameDialog"));
    MultiRenameViewModel* vm = m_model.get();
    Body()->addWidget(BuildInputs());

    // The heading keeps the rows' columns: old name, arrow, new name, status.
    auto* header = new QWidget(this);
    header->setProperty("themeRole", QStringLiteral("panel"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(2, 4, 2, 4);
    headerRow->setSpacing(0);
    // Measured with the list's font, not the heading's heavier one, so that the gaps match those
    // of the painted rows.
    const QFontMetrics metrics(m_preview->font());
    for (const auto& [key, after] :
        { std::pair { "mren.oldName", ArrowWidth(metrics) }, { "mren.newName", StatusWidth(metrics) } }) {
        QLabel* caption = MakeCaption(key);
        QFont bold = caption->font();
        bold.setWeight(QFont::DemiBold);
        caption->setFont(bold);
        // Equal stretch gives each caption half of the width left by the two fixed gaps, the same
        // split the delegate makes for the names.
        headerRow->addWidget(caption, 1);
        headerRow->addSpacing(after);
    }
    auto* table = new QVBoxLayout;
    table->setSpacing(0);
    table->addWidget(header);

    auto* delegate = new ToolRowDelegate(
        22,
        [this](QPainter* painter, const QRect& rect, int index, bool) {
            const auto* rows = m_model->Preview();
            // Keeps At() from being called with an index past the current end of the preview; such
            // a row is left unpainted.
            if (index >= rows->Count())
                return;
            const RenamePreviewRow& row = rows->At(index);
            const QRect inner = rect.adjusted(2, 2, -2, -2);
            const QColor secondary = ToolRowDelegate::Token("Brush.Text.Secondary");
            const QColor conflict = QColor::fromRgba(Conflict);
            const int arrow = ArrowWidth(painter->fontMetrics());
            const int statusWidth = StatusWidth(painter->fontMetrics());
            // With 700 pixels inside, an arrow of 30 and a status of 100, each name gets 285. An
            // odd pixel lost in the division stays unused at the right edge.
            const int half = (inner.width() - arrow - statusWidth) / 2;
            const QRect oldName(inner.left(), inner.top(), half, inner.height());
            const QRect arrowRect(oldName.right() + 1, inner.top(), arrow, inner.height());
            const QRect newName(arrowRect.right() + 1, inner.top(), half, inner.height());
            ToolRowDelegate::PaintText(painter, oldName, row.OldName(), secondary);
            ToolRowDelegate::PaintText(painter, arrowRect, QStringLiteral("→"), secondary, Qt::AlignHCenter);
            QFont font = painter->font();
            // The heavier font stays on the painter, so the status of a problem row is drawn with
            // it too.
            if (row.IsProblem()) {
                font.setWeight(QFont::DemiBold);
                painter->setFont(font);
            }
            ToolRowDelegate::PaintText(painter, newName, row.NewName(),
                row.IsProblem() ? conflict : ToolRowDelegate::Token("Brush.Text.Primary"));
            if (row.HasStatus()) {
                // Starts 8 pixels after the new name's column and is 8 narrower than the status
                // column, so it still ends at that column's edge.
                const QRect status(newName.right() + 9, inner.top(), statusWidth - 8, inner.height());
                ToolRowDelegate::PaintText(painter, status, row.StatusText(), row.IsProblem() ? conflict : secondary);
            }
        },
        m_preview);
    m_preview->setItemDelegate(delegate);
    m_preview->setModel(vm->Preview());
    table->addWidget(m_preview, 1);
    Body()->addSpacing(2);
    Body()->addLayout(table, 1);

    ElidedLabel* status = nullptr;
    QHBoxLayout* bottom = AddStatusRow(&status);
    Binding::OneWay(vm, "StatusText", status, "text");
    QPushButton* apply = MakeButton("ApplyButton", "mren.apply", 80);
    Binding::ToCommand(apply, vm->ApplyCommand());
    // Enter in the rule's boxes applies the rule, as the window's one obvious step.
    apply->setDefault(true);
    QPushButton* undo = MakeButton("UndoButton", "mren.undo", 70);
    Binding::ToCommand(undo, vm->UndoCommand());
    QPushButton* close = MakeButton("CloseButton", "common.close", 72);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(apply);
    bottom->addWidget(undo);
    bottom->addWidget(close);
}

MultiRenameDialog::~MultiRenameDialog()
{
    // Members are destroyed before the base class deletes the child widgets, so m_model, if it is
    // the last owner, would free the preview while the list still points to it. The list has to be
    // detached first.
    m_preview->setModel(nullptr);
}

QWidget* MultiRenameDialog::BuildInputs()
{
    MultiRenameViewModel* vm = m_model.get();
    auto* inputs = new QWidget(this);
    auto* stack = new QVBoxLayout(inputs);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // The order of the entries sets their place in the grid: two boxes to a row, so name stands
    // beside extension and search beside replacement. A null placeholder leaves the box without
    // one.
    const struct
    {
        const char* Caption;
        const char* Name;
        const char* Property;
        const char* Placeholder;
    } boxes[] = { { "mren.name", "NameBox", "NameTemplate", nullptr }, { "mren.ext", "ExtBox", "ExtTemplate", nullptr },
        { "mren.search", "SearchBox", "Search", "mren.searchPlaceholder" },
        { "mren.replace", "ReplaceBox", "Replace", nullptr } };
    int index = 0;
    for (const auto& box : boxes) {
        auto* edit = new QLineEdit(inputs);
        edit->setObjectName(QString::fromLatin1(box.Name));
        if (box.Placeholder)
            TrBinding::Bind(edit, "placeholderText", QString::fromLatin1(box.Placeholder));
        Binding::TwoWay(vm, box.Property, edit, "text");
        // Each box takes a caption column and an edit column: index 3 lands in row 1, with its
        // caption in column 2 and its edit in column 3.
        const int row = index / 2;
        const int column = (index % 2) * 2;
        if (column == 2)
            edit->setMinimumWidth(90);
        grid->addWidget(MakeCaption(box.Caption), row, column);
        grid->addWidget(edit, row, column + 1);
        ++index;
    }
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    auto* options = new QHBoxLayout;
    options->setSpacing(14);
    auto* regex = new QCheckBox(inputs);
    regex->setObjectName(QStringLiteral("RegexBox"));
    TrBinding::Bind(regex, "text", QStringLiteral("mren.searchRegex"));
    Binding::TwoWay(vm, "SearchIsRegex", regex, "checked");
    options->addWidget(regex);
    options->addWidget(MakeCaption("mren.case"));
    auto* caseBox = new QComboBox(inputs);
    caseBox->setObjectName(QStringLiteral("CaseBox"));
    caseBox->setMinimumWidth(120);
    for (const NameCase mode : vm->CaseModes())
        caseBox->addItem(ToString(mode), static_cast<int>(mode));
    // findData gives -1 for a mode missing from CaseModes(), which leaves the box with nothing
    // selected.
    caseBox->setCurrentIndex(caseBox->findData(static_cast<int>(vm->CaseMode())));
    // The activated signal comes from the user's choice, not from setCurrentIndex, so presetting
    // the box writes nothing back. The mode travels as item data, so it does not depend on the
    // order of the items.
    connect(caseBox, &QComboBox::activated, this,
        [this, caseBox](int i) { m_model->SetCaseMode(static_cast<NameCase>(caseBox->itemData(i).toInt())); });
    options->addWidget(caseBox);
    options->addWidget(MakeCaption("mren.counter"));
    const struct
    {
        const char* Name;
        const char* Property;
        const char* Tip;
        int Minimum;
    } counters[] = { { "CounterStart", "CounterStart", "mren.counterStart", 0 },
        { "CounterStep", "CounterStep", "mren.counterStep", -1000 },
        { "CounterWidth", "CounterWidth", "mren.counterWidth", 0 } };
    for (const auto& counter : counters) {
        auto* spin = new QSpinBox(inputs);
        spin->setObjectName(QString::fromLatin1(counter.Name));
        // The range is set before the binding, because a spin box starts out with 0 to 99 and
        // would cut a larger value. Only the step may be negative, which lets the counter run
        // downwards.
        spin->setRange(counter.Minimum, 1'000'000);
        spin->setFixedWidth(70);
        TrBinding::Bind(spin, "toolTip", QString::fromLatin1(counter.Tip));
        Binding::TwoWay(vm, counter.Property, spin, "value");
        options->addWidget(spin);
    }
    options->addStretch();
    stack->addLayout(options);

    auto* tokens = MakeCaption("mren.tokens");
    tokens->setObjectName(QStringLiteral("TokensHelp"));
    tokens->setWordWrap(true);
    stack->addWidget(tokens);
    return inputs;
}

} // namespace Norvane
