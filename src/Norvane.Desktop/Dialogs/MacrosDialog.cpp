/*
 * Lets the user pick a stored macro to play or delete. Reload fills the list from the service,
 * with the name as both text and key. Play puts the selected key in the result and accepts the
 * dialog, while DeleteSelected removes that macro through the service and reloads. The delete
 * button runs under Guarded, so a failure shows in the error line and the dialog stays open.
 */
#include "Norvane.Desktop/Dialogs/MacrosDialog.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Services/IMacroService.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

MacrosDialog::MacrosDialog(
    std::shared_ptr<IMacroService> service, const ILocalizationService* localization, QWidget* owner)
    : ModalDialog(owner, 480, 0)
    , m_service(std::move(service))
    , m_localization(localization)
    , m_list(RowList::Make(this, "MacrosList", RowStyle::NameAndNote))
    , m_emptyHint(KeyLabel(this, "macro.empty", "secondary"))
{
    // Lifts the fixed width set by the base constructor. The 0 passed to that constructor is the
    // body's spacing, so the gaps below come from addSpacing.
    SetSize(480, 420, true);
    TrBinding::Bind(this, "windowTitle", QStringLiteral("macro.title"));
    Body()->setContentsMargins(14, 14, 14, 14);
    AddHeading(Body(), this, "macro.header", "macro.hint");
    Body()->addSpacing(8);
    Body()->addWidget(m_list, 1);
    Body()->addSpacing(10);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    m_emptyHint->setObjectName(QStringLiteral("EmptyHint"));
    // The hint takes the whole free width (a share of it made the text wrap beside empty
    // space); the stretch, of no weight of its own, keeps the buttons right while it is hidden.
    bar->addWidget(m_emptyHint, 1, Qt::AlignVCenter);
    bar->addStretch(0);
    m_playButton = AddButton(bar, "PlayButton", "macro.play", 80);
    m_deleteButton = AddButton(bar, "DeleteButton", "common.delete", 70);
    m_closeButton = AddButton(bar, "CloseButton", "common.close", 72);
    Body()->addLayout(bar);
    SetDefaultButton(nullptr);
    SetCancelButton(m_closeButton);
    connect(m_playButton, &QPushButton::clicked, this, [this] { Play(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { Guarded([this] { DeleteSelected(); }); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        m_result.reset();
        reject();
    });
    connect(m_list, &QListView::doubleClicked, this, [this] { Play(); });
    // Comes last because Reload uses the list, the hint and both action buttons.
    Reload();
}

QString MacrosDialog::StepText(qsizetype steps, const ILocalizationService* localization)
{
    if (steps == 1)
        return Tr(localization, QStringLiteral("macro.step1"), QStringLiteral("1 step"));
    return TrFormat(localization, QStringLiteral("macro.stepN"), QStringLiteral("{0} steps"), steps);
}

// A null service counts as having no macros: the hint shows and both action buttons are disabled.
// Otherwise the first row is selected, also after a deletion, so the buttons have a target.
void MacrosDialog::Reload()
{
    QList<ListRow> rows;
    if (m_service) {
        for (const MacroConfig& macro : m_service->Macros()) {
            // A macro without a name gets an empty text and key, and one without steps counts as 0
            // steps.
            const QString name = macro.Name.value_or(QString());
            rows.append({ name, StepText(macro.Steps.value_or(QStringList()).size(), m_localization), {}, name });
        }
    }
    RowList::SetRows(m_list, rows);
    m_emptyHint->setVisible(rows.isEmpty());
    m_playButton->setEnabled(!rows.isEmpty());
    m_deleteButton->setEnabled(!rows.isEmpty());
    RowList::Select(m_list, rows.isEmpty() ? -1 : 0);
}

void MacrosDialog::Play()
{
    const std::optional<QString> name = RowList::SelectedKey(m_list);
    if (!name)
        return;
    // Set before accept(), so that whoever handles its signals can already read the result.
    m_result = name;
    accept();
}

// An exception from the service leaves this method and skips the Reload, so the list keeps its
// rows; the button's handler catches it through Guarded.
void MacrosDialog::DeleteSelected()
{
    const std::optional<QString> name = RowList::SelectedKey(m_list);
    if (!m_service || !name)
        return;
    m_service->Delete(*name);
    Reload();
}

} // namespace Norvane
