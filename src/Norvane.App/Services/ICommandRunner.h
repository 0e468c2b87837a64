#pragma once

#include <QString>

namespace Norvane {

// Runs a command line typed into the command box.
class ICommandRunner
{
public:
    virtual ~ICommandRunner() = default;
    // Starts the command in the folder and returns at once; a blank command does nothing.
    virtual void Run(const QString& command, const QString& workingFolder) = 0;
};

} // namespace Norvane
