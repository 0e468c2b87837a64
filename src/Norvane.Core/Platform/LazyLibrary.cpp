/*
 * Opens a shared library once, at the first lookup, and resolves its functions by name; a failed
 * opening is remembered too, so later lookups throw with the same reason without trying again.
 */
#include "Norvane.Core/Platform/LazyLibrary.h"

#include "Norvane.Core/Errors.h"

#include <dlfcn.h>

namespace Norvane::Platform {

LazyLibrary::LazyLibrary(const char* fileName)
    : m_fileName(fileName)
{
}

void* LazyLibrary::Resolve(const char* name)
{
    // Never closed: what it hands out (handles, callbacks, thread-local state) lives to the end.
    std::call_once(m_opened, [this] {
        // RTLD_NOW makes unresolved function symbols fail here rather than in a later call, and
        // RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
        m_handle = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = dlerror();
            m_failure = why ? why : "";
        }
    });
    if (!m_handle) {
        throw NotSupportedError(QStringLiteral("The library %1 could not be loaded, so this cannot be done (%2).")
                                    .arg(QString::fromLatin1(m_fileName), QString::fromLocal8Bit(m_failure)));
    }
    // Searching through the handle finds the library's function, not the program's forwarder of
    // the same name.
    void* function = dlsym(m_handle, name);
    if (!function) {
        throw NotSupportedError(QStringLiteral("The library %1 lacks %2, so this cannot be done.")
                                    .arg(QString::fromLatin1(m_fileName), QString::fromLatin1(name)));
    }
    return function;
}

} // namespace Norvane::Platform
