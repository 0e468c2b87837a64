#pragma once

#include "Norvane.App/Services/ICommandRunner.h"

namespace Norvane {

// Runs the user's text with the system shell; running it is the feature. The folder is
// passed as the child's working folder, never written into the text.
class ProcessCommandRunner final : public ICommandRunner
{
public:
    void Run(const QString& command, const QString& workingFolder) override;
};

} // namespace Norvane
