#include "Norvane.Core/Platform/ProcessTimeZone.h"

#include <cstdlib>
#include <ctime>

namespace Norvane::Platform {

void PinProcessTimeZone()
{
    if (std::getenv("TZ"))
        return;
    // The leading ':' is the C library's and Qt's way of naming the default zone file.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace Norvane::Platform
