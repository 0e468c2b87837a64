/*
 * Ties each file command's name to a function that starts it on the coordinator. The functions
 * capture nothing: they get the coordinator and the main model as arguments and ask for the
 * selections when called, so a command acts on the panels as they are at that moment. Each returns
 * what the coordinator's call returns.
 */
#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/NorvaneConfig.h"

namespace Norvane {

using Coordinator = IFileOperationCoordinator;
using Main = MainWindowViewModel;

namespace FileCommands {

// Marking and unmarking share one coordinator call; true adds to the marks and false takes them
// away.
const FileCommandEntry SelectByMask { "SelectByMaskCommand",
    [](Coordinator& c, Main& m) { return c.MarkByMaskAsync(m.ActiveSelection(), true); } };
const FileCommandEntry UnselectByMask { "UnselectByMaskCommand",
    [](Coordinator& c, Main& m) { return c.MarkByMaskAsync(m.ActiveSelection(), false); } };
// Copy and move also share one call, told apart by the last argument. The active panel is the
// source and the inactive one is passed second.
const FileCommandEntry Copy { "CopyCommand",
    [](Coordinator& c, Main& m) { return c.CopyAsync(m.ActiveSelection(), m.InactiveSelection(), false); } };
const FileCommandEntry Move { "MoveCommand",
    [](Coordinator& c, Main& m) { return c.CopyAsync(m.ActiveSelection(), m.InactiveSelection(), true); } };
const FileCommandEntry MakeDirectory { "MakeDirectoryCommand",
    [](Coordinator& c, Main& m) { return c.MakeDirectoryAsync(m.ActiveSelection()); } };
// The setting is read at each run, so a change takes effect with the next delete. Without settings
// the flag is false and the recycle bin is used.
const FileCommandEntry Delete { "DeleteCommand", [](Coordinator& c, Main& m) {
                                   // To the recycle bin unless the settings say otherwise.
                                   const bool permanent = m.Settings() && !m.Settings()->Current().DeleteToRecycleBin();
                                   return c.DeleteAsync(m.ActiveSelection(), permanent);
                               } };
// Passes true whatever the settings say.
const FileCommandEntry DeletePermanently { "DeletePermanentlyCommand",
    [](Coordinator& c, Main& m) { return c.DeleteAsync(m.ActiveSelection(), true); } };
const FileCommandEntry Pack { "PackCommand",
    [](Coordinator& c, Main& m) { return c.PackAsync(m.ActiveSelection(), m.InactiveSelection()); } };
const FileCommandEntry Unpack { "UnpackCommand",
    [](Coordinator& c, Main& m) { return c.UnpackAsync(m.ActiveSelection(), m.InactiveSelection()); } };
const FileCommandEntry Rename { "RenameCommand",
    [](Coordinator& c, Main& m) { return c.RenameAsync(m.ActiveSelection()); } };
const FileCommandEntry CreateFile { "CreateFileCommand",
    [](Coordinator& c, Main& m) { return c.CreateFileAsync(m.ActiveSelection()); } };
const FileCommandEntry Wipe { "WipeCommand", [](Coordinator& c, Main& m) { return c.WipeAsync(m.ActiveSelection()); } };
const FileCommandEntry EditComment { "EditCommentCommand",
    [](Coordinator& c, Main& m) { return c.EditCommentAsync(m.ActiveSelection()); } };
const FileCommandEntry Combine { "CombineCommand",
    [](Coordinator& c, Main& m) { return c.CombineAsync(m.ActiveSelection(), m.InactiveSelection()); } };

} // namespace FileCommands

} // namespace Norvane
