#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace Norvane {

class FilePanelViewModel;
class ICommandRunner;

// The command line of the main window: "cd <folder>" moves the panel, anything else runs in
// the panel's local folder.
class CommandLine
{
public:
    // Where "cd <text>" goes from `folder`; none when the text names nowhere.
    static std::optional<VfsPath> ResolveCdTarget(const std::optional<VfsPath>& folder, const QString& text);
    // Runs one trimmed, non-empty line for the panel; the panel and the runner may be null.
    static QFuture<void> Execute(const QString& text, FilePanelViewModel* panel, ICommandRunner* runner);
};

} // namespace Norvane
