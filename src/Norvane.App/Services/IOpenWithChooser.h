#pragma once

#include <QString>

namespace Norvane {

// The desktop's own "open with" chooser for a local file that no program is associated with
// (the desktop portal's file opener asking the user). The desktop layer supplies it; without
// one the launcher reports that no program is associated.
class IOpenWithChooser
{
public:
    virtual ~IOpenWithChooser() = default;
    // Shows the chooser for the file and returns once the request is handed over; failures
    // throw IoError.
    virtual void OpenWith(const QString& localPath) = 0;
};

} // namespace Norvane
