#include "Norvane.Core/FileSystem/Archive/ScopedUtf8Locale.h"

#include <initializer_list>

namespace Norvane {

namespace {

// Created once and never freed: threads may hold it at any time.
locale_t Utf8Locale()
{
    static const locale_t locale = [] {
        for (const char* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8" }) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
                return l;
        }
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

} // namespace

ScopedUtf8Locale::ScopedUtf8Locale()
{
    if (locale_t utf8 = Utf8Locale())
        m_previous = uselocale(utf8);
}

ScopedUtf8Locale::~ScopedUtf8Locale()
{
    if (m_previous)
        uselocale(m_previous);
}

} // namespace Norvane
