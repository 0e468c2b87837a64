#pragma once

#include <QtGlobal>

namespace Norvane::Platform {

// Buffers smaller than this are left to the ordinary pages.
constexpr qsizetype HugePageWorthwhile = 4 * 1024 * 1024;

// Asks for a large buffer to be backed by huge pages, before it is first written: one
// fault per 2 MiB instead of one per 4 KiB page, which is most of what filling a fresh
// buffer of many megabytes costs. A hint only: nothing changes where it is not honoured.
void AdviseHugePages(void* data, qsizetype size);

} // namespace Norvane::Platform
