#pragma once

namespace Norvane::Platform {

// Names the system's time zone file in TZ when TZ is unset, before any thread starts.
// While TZ is unset the C library looks at /etc/localtime again on every mktime() (the
// archive library calls it per ZIP entry); named, the file is read once. The zone stays
// the one the system is set to.
void PinProcessTimeZone();

} // namespace Norvane::Platform
