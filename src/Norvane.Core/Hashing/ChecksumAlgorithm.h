#pragma once

#include <cstdint>

namespace Norvane {

// The digests a checksum list can hold; the list's file extension names the algorithm.
enum class ChecksumAlgorithm : std::int32_t {
    Crc32 = 0,
    Md5 = 1,
    Sha256 = 2,
};

} // namespace Norvane
