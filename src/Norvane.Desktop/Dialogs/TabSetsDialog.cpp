/*
 * Lists the saved tab sets and lets the user save the current tabs under a name, load a set or
 * delete one. The data stays behind the functions of the store: after each save or delete the
 * whole list is read again, so the rows show what the store holds. Selecting a row copies its name
 * to the name box, which makes saving over that set the natural next step. Loading does no work
 * here: it leaves the chosen name as the result and closes.
 */
#include "Norvane.Desktop/Dialogs/TabSetsDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

// The localization is kept as a plain pointer and read on each reload, so it must outlive the
// dialog.
TabSetsDialog::TabSetsDialog(TabSetStore store, const ILocalizationService* localization, QWidget* owner)
    : ModalDialog(owner, 480, 0)
    , m_store(std::move(store))
    , m_localization(localization)
    , m_list(RowList::Make(this, "SetsList", RowStyle::NameAndNote))
    , m_nameBox(new QLineEdit(this))
    , m_emptyHint(KeyLabel(this, "tabset.empty", "secondary"))
{
    SetSize(480, 420, true);
    TrBinding::Bind(this, "windowTitle", QStringLiteral("tabset.title"));
    Body()->setContentsMargins(14, 14, 14, 14);
    AddHeading(Body(), this, "tabset.header", "tabset.hint");
    Body()->addSpacing(8);
    Body()->addWidget(m_list, 1);
    Body()->addSpacing(10);

    auto* saveRow = new QHBoxLayout();
    saveRow->setSpacing(8);
    m_nameBox->setObjectName(QStringLiteral("NameBox"));
    TrBinding::Bind(m_nameBox, "placeholderText", QStringLiteral("tabset.name"));
    saveRow->addWidget(m_nameBox, 1);
    m_saveButton = AddButton(saveRow, "SaveButton", "tabset.save", 110);
    Body()->addLayout(saveRow);
    Body()->addSpacing(8);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    m_emptyHint->setObjectName(QStringLiteral("EmptyHint"));
    // The hint takes the whole free width (a share of it made the text wrap beside empty
    // space); the stretch, of no weight of its own, keeps the buttons right while it is hidden.
    bar->addWidget(m_emptyHint, 1, Qt::AlignVCenter);
    bar->addStretch(0);
    m_loadButton = AddButton(bar, "LoadButton", "tabset.load", 80);
    m_deleteButton = AddButton(bar, "DeleteButton", "common.delete", 70);
    m_closeButton = AddButton(bar, "CloseButton", "common.close", 72);
    Body()->addLayout(bar);
    SetDefaultButton(nullptr);
    SetCancelButton(m_closeButton);

    // Saving and deleting run inside Guarded because they call the store; loading only reads the
    // selection and closes.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { Guarded([this] { SaveCurrent(); }); });
    connect(m_loadButton, &QPushButton::clicked, this, [this] { Load(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { Guarded([this] { DeleteSelected(); }); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        // Cleared before reject(), so that a listener to the closing finds no name.
        m_result.reset();
        reject();
    });
    connect(m_list, &QListView::doubleClicked, this, [this] { Load(); });
    // A change that leaves nothing selected keeps what the user typed.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (const std::optional<QString> name = RowList::SelectedKey(m_list))
            m_nameBox->setText(*name);
    });
    // Comes last, because it needs the buttons to exist and the selection connection to be in
    // place: the first set is selected here and its name reaches the name box.
    Reload(std::nullopt);
}

// A side that is absent counts as empty: three tabs on the left and no right side give "3 + 0" in
// the fallback format.
QString TabSetsDialog::Summary(const TabSetConfig& set, const ILocalizationService* localization)
{
    const qsizetype left = set.Left.value_or(QList<TabConfig>()).size();
    const qsizetype right = set.Right.value_or(QList<TabConfig>()).size();
    return TrFormat(localization, QStringLiteral("tabset.summary"), QStringLiteral("{0} + {1}"), left, right);
}

void TabSetsDialog::Reload(const std::optional<QString>& selectName)
{
    // A store without a Sets function is treated as one with no sets, which shows the hint.
    const QList<TabSetConfig> sets = m_store.Sets ? m_store.Sets() : QList<TabSetConfig>();
    QList<ListRow> rows;
    std::optional<int> select;
    for (const TabSetConfig& set : sets) {
        const QString name = set.Name.value_or(QString());
        // The first match wins and case is ignored. With "Home" and "Work" stored, looking for
        // "work" matches when one row has been added, so `select` becomes 1, the index the row is
        // about to get.
        if (selectName && !select && EqualsOrdinalIgnoreCase(name, *selectName))
            select = static_cast<int>(rows.size());
        // The name goes in twice, as the text shown and as the key that SelectedKey returns for
        // loading and deleting.
        rows.append({ name, Summary(set, m_localization), {}, name });
    }
    RowList::SetRows(m_list, rows);
    m_emptyHint->setVisible(rows.isEmpty());
    m_loadButton->setEnabled(!rows.isEmpty());
    m_deleteButton->setEnabled(!rows.isEmpty());
    // Without a match the first row is selected; an empty list gets -1, for no row.
    RowList::Select(m_list, rows.isEmpty() ? -1 : select.value_or(0));
}

void TabSetsDialog::SaveCurrent()
{
    // Spaces around the name are dropped, so "  Work " is saved as "Work" and a blank name does
    // nothing.
    const QString name = m_nameBox->text().trimmed();
    if (!m_store.Save || name.isEmpty())
        return;
    m_store.Save(name);
    // The set just saved is selected, so the name box keeps its name: reselecting the row of
    // before would put another set's name there, and a second Save would overwrite that set.
    Reload(name);
}

// Serves both the button and a double click. With nothing selected the dialog stays open;
// otherwise the name is stored before accept() announces the end.
void TabSetsDialog::Load()
{
    const std::optional<QString> name = RowList::SelectedKey(m_list);
    if (!name)
        return;
    m_result = name;
    accept();
}

void TabSetsDialog::DeleteSelected()
{
    const std::optional<QString> name = RowList::SelectedKey(m_list);
    if (!m_store.Delete || !name)
        return;
    m_store.Delete(*name);
    // The deleted name cannot be selected again, so the selection goes to the first remaining set
    // and the name box follows it.
    Reload(std::nullopt);
}

} // namespace Norvane
