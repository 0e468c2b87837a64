#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"

namespace Norvane {

namespace {

using Coordinator = IFileOperationCoordinator;
using Main = MainWindowViewModel;

// What a file command acts on in that panel; nothing when there is no panel.
PanelSelection Sel(FilePanelViewModel* panel)
{
    return panel ? panel->Selection() : PanelSelection {};
}

PanelSelection Active(Main& m)
{
    return Sel(m.ActivePanel());
}

PanelSelection Other(Main& m)
{
    return Sel(m.InactivePanel());
}

} // namespace

namespace FileCommands {

const FileCommandEntry SelectByMask { "SelectByMaskCommand",
    [](Coordinator& c, Main& m) { return c.MarkByMaskAsync(Active(m), true); } };
const FileCommandEntry UnselectByMask { "UnselectByMaskCommand",
    [](Coordinator& c, Main& m) { return c.MarkByMaskAsync(Active(m), false); } };
const FileCommandEntry Copy { "CopyCommand",
    [](Coordinator& c, Main& m) { return c.CopyAsync(Active(m), Other(m), false); } };
const FileCommandEntry Move { "MoveCommand",
    [](Coordinator& c, Main& m) { return c.CopyAsync(Active(m), Other(m), true); } };
const FileCommandEntry MakeDirectory { "MakeDirectoryCommand",
    [](Coordinator& c, Main& m) { return c.MakeDirectoryAsync(Active(m)); } };
const FileCommandEntry Delete { "DeleteCommand", [](Coordinator& c, Main& m) {
                                   // To the recycle bin unless the settings say otherwise.
                                   const bool permanent = m.Settings() && !m.Settings()->Current().DeleteToRecycleBin();
                                   return c.DeleteAsync(Active(m), permanent);
                               } };
const FileCommandEntry DeletePermanently { "DeletePermanentlyCommand",
    [](Coordinator& c, Main& m) { return c.DeleteAsync(Active(m), true); } };
const FileCommandEntry Pack { "PackCommand", [](Coordinator& c, Main& m) { return c.PackAsync(Active(m), Other(m)); } };
const FileCommandEntry Unpack { "UnpackCommand",
    [](Coordinator& c, Main& m) { return c.UnpackAsync(Active(m), Other(m)); } };
const FileCommandEntry Rename { "RenameCommand", [](Coordinator& c, Main& m) { return c.RenameAsync(Active(m)); } };
const FileCommandEntry CreateFile { "CreateFileCommand",
    [](Coordinator& c, Main& m) { return c.CreateFileAsync(Active(m)); } };
const FileCommandEntry Wipe { "WipeCommand", [](Coordinator& c, Main& m) { return c.WipeAsync(Active(m)); } };
const FileCommandEntry EditComment { "EditCommentCommand",
    [](Coordinator& c, Main& m) { return c.EditCommentAsync(Active(m)); } };
const FileCommandEntry Combine { "CombineCommand",
    [](Coordinator& c, Main& m) { return c.CombineAsync(Active(m), Other(m)); } };

} // namespace FileCommands

} // namespace Norvane
