#include "Norvane.Core/Platform/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace Norvane::Platform {

void AdviseHugePages(void* data, qsizetype size)
{
    if (data == nullptr || size < HugePageWorthwhile)
        return;
    // Only whole huge pages inside the buffer: the advice covers the pages it names, and
    // a neighbour's memory is none of ours.
    constexpr std::uintptr_t Huge = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(size)) & ~(Huge - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace Norvane::Platform
