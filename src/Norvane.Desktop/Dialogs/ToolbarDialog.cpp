/*
 * Edits the toolbar through two lists: its present buttons on the left and, on the right, the menu
 * actions it does not hold yet. The service keeps the real state, and the dialog holds only rows
 * built from it. A click that changes something calls the service and then Reload, which rebuilds
 * both lists from what the service now reports. Rows on the left must stay in the service's order,
 * because removal passes the row number, while adding passes the action id.
 */
#include "Norvane.Desktop/Dialogs/ToolbarDialog.h"

#include "Norvane.App/Actions/IActionRegistry.h"
#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IToolbarService.h"
#include "Norvane.Desktop/Dialogs/DialogRows.h"
#include "Norvane.Desktop/Localization/LocalizationProxy.h"
#include "Norvane.Desktop/Views/FilePicker.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace Norvane {

namespace {

// Returns the same button, so the call can wrap its creation. The font is copied, changed and set
// again, which keeps its family and weight.
QPushButton* SmallButton(QPushButton* button)
{
    QFont font = button->font();
    font.setPixelSize(12);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 8px; }"));
    return button;
}

} // namespace

ToolbarDialog::ToolbarDialog(std::shared_ptr<IToolbarService> service, std::shared_ptr<const IActionRegistry> actions,
    const ILocalizationService* localization, QWidget* owner)
    : ModalDialog(owner, 640, 0)
    , m_service(std::move(service))
    , m_actions(std::move(actions))
    , m_localization(localization)
    , m_currentList(RowList::Make(this, "CurrentList", RowStyle::Plain))
    , m_availableList(RowList::Make(this, "AvailableList", RowStyle::Plain))
{
    SetSize(640, 480, true);
    TrBinding::Bind(this, "windowTitle", QStringLiteral("tb.title"));
    Body()->setContentsMargins(14, 14, 14, 14);
    Body()->addWidget(KeyLabel(this, "tb.title", nullptr, 14, 600));
    Body()->addSpacing(8);

    auto* area = new QHBoxLayout();
    area->setSpacing(0);
    QVBoxLayout* current = CaptionOver(this, "tb.current", m_currentList, 1);
    auto* extras = new QHBoxLayout();
    extras->setSpacing(6);
    extras->setContentsMargins(0, 6, 0, 0);
    // The base class is named in these calls because this class has its own AddButton() getter,
    // which hides the base function of that name.
    m_addSeparatorButton = SmallButton(ModalDialog::AddButton(extras, "AddSeparatorButton", "tb.addSeparator", 0));
    m_addProgramButton = SmallButton(ModalDialog::AddButton(extras, "AddProgramButton", "tb.addProgram", 0));
    extras->addStretch(1);
    current->addLayout(extras);
    area->addLayout(current, 1);

    auto* middle = new QVBoxLayout();
    middle->setSpacing(8);
    middle->setContentsMargins(10, 0, 10, 0);
    // Equal stretches above and below keep the two buttons at mid-height between the lists.
    middle->addStretch(1);
    m_addButton = ModalDialog::AddButton(middle, "AddButton", "tb.add", 92);
    m_removeButton = ModalDialog::AddButton(middle, "RemoveButton", "tb.remove", 92);
    middle->addStretch(1);
    area->addLayout(middle);
    area->addLayout(CaptionOver(this, "tb.available", m_availableList, 1), 1);
    Body()->addLayout(area, 1);
    Body()->addSpacing(10);

    auto* bottom = new QHBoxLayout();
    QLabel* note = KeyLabel(this, "tb.autoSave", "secondary", 11);
    bottom->addWidget(note, 1, Qt::AlignVCenter);
    m_closeButton = ModalDialog::AddButton(bottom, "CloseButton", "common.close", 72);
    Body()->addLayout(bottom);
    SetDefaultButton(nullptr);
    SetCancelButton(m_closeButton);

    connect(m_addButton, &QPushButton::clicked, this, [this] { Guarded([this] { AddSelected(); }); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { Guarded([this] { RemoveSelected(); }); });
    connect(m_addSeparatorButton, &QPushButton::clicked, this, [this] { Guarded([this] { AddSeparator(); }); });
    // This click only opens the picker, so a guard around it would be over before the toolbar
    // changes; AddProgramAsync puts its own around the later change.
    connect(m_addProgramButton, &QPushButton::clicked, this, [this] { AddProgramAsync(); });
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    Reload();
}

// The action's own name is only the fallback handed to Tr; the id takes its place when the
// registry is missing, does not know the action or has an empty name for it. For an unknown id
// "x.y" the key is "action.x.y" and the fallback is "x.y".
QString ToolbarDialog::LabelFor(const QString& actionId) const
{
    const ActionDefinition* action = m_actions ? m_actions->Find(actionId) : nullptr;
    const QString fallback = action && !action->Name().isEmpty() ? action->Name() : actionId;
    return Tr(m_localization, QStringLiteral("action.") + actionId, fallback);
}

// Appends one row for each configured button, even one whose action is unknown, so row n is button
// n; leaving one out would make RemoveSelected take away the wrong button. Without a service or a
// registry both lists become empty.
void ToolbarDialog::Reload()
{
    QList<ListRow> current;
    QList<ListRow> available;
    if (m_service && m_actions) {
        for (const ToolbarButtonConfig& button : m_service->Buttons()) {
            const QString kind = button.Kind.value_or(QString());
            const QString id = button.ActionId.value_or(QString());
            QString label;
            if (kind == QLatin1String("separator")) {
                label = QStringLiteral("———");
            } else if (kind == QLatin1String("command")) {
                // A missing or empty label gives way to the command itself, so the row still tells
                // which program it starts.
                const QString text = button.Label.value_or(QString());
                label = QStringLiteral("🚀 ") + (text.isEmpty() ? button.Command.value_or(QString()) : text);
            } else {
                label = LabelFor(id);
            }
            current.append({ label, {}, {}, id });
        }
        // An action kept out of the menu is not offered, though the left list still shows it if
        // the toolbar already holds it.
        for (const ActionDefinition& action : m_actions->All()) {
            if (action.ShowInMenu() && !m_service->Contains(action.Id()))
                available.append({ LabelFor(action.Id()), {}, {}, action.Id() });
        }
    }
    RowList::SetRows(m_currentList, current);
    RowList::SetRows(m_availableList, available);
}

void ToolbarDialog::AddSelected()
{
    const std::optional<QString> id = RowList::SelectedKey(m_availableList);
    if (!m_service || !id)
        return;
    m_service->Add(*id);
    Reload();
}

// Goes by position rather than by key, since separators and programs need not have an action id to
// tell them apart. A negative index means that no row is selected.
void ToolbarDialog::RemoveSelected()
{
    const int index = RowList::SelectedIndex(m_currentList);
    if (!m_service || index < 0)
        return;
    m_service->RemoveAt(index);
    Reload();
}

void ToolbarDialog::AddSeparator()
{
    if (m_service)
        m_service->AddSeparator();
    Reload();
}

// The service is checked before the picker opens, so the user is not asked for a file that could
// not be added.
void ToolbarDialog::AddProgramAsync()
{
    if (!m_service)
        return;
    FilePickerRequest request;
    request.Mode = FilePickerMode::OpenFile;
    request.Title = Tr(m_localization, QStringLiteral("tb.addProgram"), QStringLiteral("Add program…"));
    ThenOn(this, FilePicker::Current().PickAsync(this, request), [this](const std::optional<QString>& picked) {
        if (!picked || picked->isEmpty())
            return;
        // The name without its last suffix: "tool.exe" gives "tool", and a program without
        // one, the usual case here, keeps its whole name.
        const QFileInfo file(*picked);
        // Picking "/opt/tool.exe" stores the label "tool" with the command "/opt/tool.exe".
        Guarded([&] {
            m_service->AddCommand(file.completeBaseName(), file.absoluteFilePath());
            Reload();
        });
    });
}

} // namespace Norvane
