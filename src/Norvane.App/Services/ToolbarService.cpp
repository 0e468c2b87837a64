/*
 * Keeps the toolbar's button list in the live settings and saves each addition or removal. An
 * empty stored list stands for the defaults: reading substitutes them without storing anything,
 * while Append and RemoveAt write them into the list first, so an edit starts from what the user
 * sees. Both edits go through ChangeListAndSave, which restores the old list when the save fails.
 */
#include "Norvane.App/Services/ToolbarService.h"

#include "Norvane.App/Services/SettingsListEdit.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Errors.h"

#include <array>

namespace Norvane {

namespace {

const QString ActionKind = QStringLiteral("action");
const QString SeparatorKind = QStringLiteral("separator");
const QString CommandKind = QStringLiteral("command");

ToolbarButtonConfig MakeButton(const QString& kind, const QString& actionId = {})
{
    ToolbarButtonConfig button;
    button.Kind = kind;
    button.ActionId = actionId;
    return button;
}

// A Kind that is present but empty counts as an action, while an absent Kind does not. Both
// optional fields are tested before they are read.
bool IsActionButton(const ToolbarButtonConfig& button)
{
    return button.Kind && (button.Kind->isEmpty() || *button.Kind == ActionKind) && button.ActionId
        && !button.ActionId->isEmpty();
}

QString TrimmedOr(const QString& text, const QString& fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

ToolbarService::ToolbarService(std::shared_ptr<IConfigService> config)
    : m_config(std::move(config))
{
    if (!m_config)
        throw ArgumentError(QStringLiteral("config"));
}

QList<ToolbarButtonConfig> ToolbarService::DefaultButtons()
{
    // An empty id stands for a separator.
    static constexpr std::array<const char*, 15> ids { "file.view", "file.edit", "file.filterLines", "", "file.copy",
        "file.move", "file.makeDirectory", "file.delete", "", "archive.pack", "archive.unpack", "", "search.files",
        "net.connect", "tools.synchronize" };
    QList<ToolbarButtonConfig> buttons;
    buttons.reserve(qsizetype(ids.size()));
    for (const char* id : ids)
        buttons.append(*id ? MakeButton(ActionKind, QString::fromLatin1(id)) : MakeButton(SeparatorKind));
    return buttons;
}

QList<ToolbarButtonConfig> ToolbarService::Buttons() const
{
    const auto& stored = m_config->Current().Toolbar();
    return stored.isEmpty() ? DefaultButtons() : stored;
}

// Duplicates stay in, and separators and command buttons are left out, so a position in this list
// is not an index for RemoveAt.
QStringList ToolbarService::ButtonActionIds() const
{
    QStringList ids;
    for (const ToolbarButtonConfig& button : Buttons())
        if (IsActionButton(button))
            ids.append(*button.ActionId);
    return ids;
}

// Looks at the defaults too while nothing is stored, so adding "file.copy" to fresh settings
// changes and saves nothing.
bool ToolbarService::Contains(const QString& actionId) const
{
    return ButtonActionIds().contains(actionId);
}

void ToolbarService::Add(const QString& actionId)
{
    if (actionId.isEmpty() || Contains(actionId))
        return;
    Append(MakeButton(ActionKind, actionId));
}

void ToolbarService::AddSeparator()
{
    Append(MakeButton(SeparatorKind));
}

// A blank command adds nothing; equal commands may be added more than once. With the command "
// htop " and a blank label, the button runs and is labelled "htop".
void ToolbarService::AddCommand(
    const QString& label, const QString& command, const QString& arguments, const QString& icon)
{
    const QString program = command.trimmed();
    if (program.isEmpty())
        return;
    ToolbarButtonConfig button = MakeButton(CommandKind);
    button.Command = program;
    button.Arguments = arguments.trimmed();
    button.Label = TrimmedOr(label, program);
    button.Icon = TrimmedOr(icon, QStringLiteral("\U0001F680"));
    Append(std::move(button));
}

// The index counts positions in Buttons(), separators included. Index 0 on fresh settings removes
// the first default and stores the other 14.
void ToolbarService::RemoveAt(qsizetype index)
{
    ChangeListAndSave(*m_config, m_config->Current().Toolbar(), [&](QList<ToolbarButtonConfig>& stored) {
        if (stored.isEmpty())
            stored = DefaultButtons();
        if (index < 0 || index >= stored.size())
            return false;
        stored.removeAt(index);
        return true;
    });
}

void ToolbarService::Append(ToolbarButtonConfig button)
{
    ChangeListAndSave(*m_config, m_config->Current().Toolbar(), [&](QList<ToolbarButtonConfig>& stored) {
        if (stored.isEmpty())
            stored = DefaultButtons();
        stored.append(std::move(button));
        return true;
    });
}

} // namespace Norvane
