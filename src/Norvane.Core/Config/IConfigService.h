#pragma once

#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/Config/NorvaneConfig.h"

#include <QString>

namespace Norvane {

// The one live settings object of the process. A service that changes a setting changes
// Current() in place and at once saves it whole: Store().Save(Current()). There is no
// change event; readers see a new value the next time they read.
class IConfigService
{
public:
    virtual ~IConfigService() = default;

    virtual NorvaneConfig& Current() = 0;
    virtual IConfigStore& Store() = 0;

    // Saves the settings, then writes a copy to `path`; false on an I/O, access or
    // not-supported failure.
    virtual bool Export(const QString& path) = 0;

    // Replaces every setting by those of the file at `path` and saves them; false when the
    // file is not valid settings or the save fails, and then nothing has changed. The
    // programs this machine runs stay as they are (see ImportLoaded).
    virtual bool Import(const QString& path) = 0;

    // Replaces every setting by `loaded` (read with Store().TryLoadFrom, on any thread) and
    // saves them; false when the save fails, and then nothing has changed. Connections whose
    // host is given but is not a host name or an address are left out. Unless `takeCommands`, the
    // programs this machine runs stay as they are: the external editor and the toolbar.
    virtual bool ImportLoaded(const NorvaneConfig& loaded, bool takeCommands) = 0;
};

} // namespace Norvane
