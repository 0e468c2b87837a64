#pragma once

#include <locale.h>

namespace Norvane {

// The archive library converts entry names through the character set of the current
// locale, which under "C" (services, CI, a bare shell) is ASCII, so every non-ASCII name
// would be lost. Names in this program are Unicode whatever the user's locale: for the
// lifetime of this guard the calling thread uses a UTF-8 character type. Other threads
// and the process locale are not touched.
class ScopedUtf8Locale
{
public:
    ScopedUtf8Locale();
    ~ScopedUtf8Locale();
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t m_previous = nullptr;
};

} // namespace Norvane
