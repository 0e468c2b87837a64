#pragma once

#include <QString>

#include <cstdint>

namespace Norvane {

enum class ToolbarItemKind : std::int32_t {
    Action = 0,
    Separator = 1,
    Command = 2,
};

// One row of the main window's toolbar, rebuilt whole from the toolbar store.
struct ToolbarButtonViewModel
{
    QString Label;
    QString ActionId;
    QString Glyph;
    ToolbarItemKind Kind = ToolbarItemKind::Action;
    // The external program and its arguments of a Command row.
    QString Command;
    QString Arguments;

    bool IsSeparator() const { return Kind == ToolbarItemKind::Separator; }
    bool IsCommand() const { return Kind == ToolbarItemKind::Command; }
    bool IsButton() const { return Kind != ToolbarItemKind::Separator; }
    bool operator==(const ToolbarButtonViewModel&) const = default;
};

} // namespace Norvane
