/*
 * Hands out one shared silent log, built on the first call.
 */
#include "Norvane.Core/Diagnostics/NullSessionLog.h"

namespace Norvane {

std::shared_ptr<NullSessionLog> NullSessionLog::Instance()
{
    static const auto instance = std::make_shared<NullSessionLog>();
    return instance;
}

} // namespace Norvane
