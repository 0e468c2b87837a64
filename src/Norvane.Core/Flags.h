#pragma once

#include <type_traits>

// Declares the bit operators of one flag enumeration, once, beside the enumeration.
#define NORVANE_FLAGS(Enum)                                                                     \
    constexpr Enum operator|(Enum a, Enum b) noexcept                                           \
    {                                                                                           \
        using U = std::underlying_type_t<Enum>;                                                 \
        return static_cast<Enum>(static_cast<U>(a) | static_cast<U>(b));                       \
    }                                                                                           \
    constexpr Enum operator&(Enum a, Enum b) noexcept                                           \
    {                                                                                           \
        using U = std::underlying_type_t<Enum>;                                                 \
        return static_cast<Enum>(static_cast<U>(a) & static_cast<U>(b));                       \
    }                                                                                           \
    constexpr Enum operator^(Enum a, Enum b) noexcept                                           \
    {                                                                                           \
        using U = std::underlying_type_t<Enum>;                                                 \
        return static_cast<Enum>(static_cast<U>(a) ^ static_cast<U>(b));                       \
    }                                                                                           \
    constexpr Enum operator~(Enum a) noexcept                                                   \
    {                                                                                           \
        using U = std::underlying_type_t<Enum>;                                                 \
        return static_cast<Enum>(~static_cast<U>(a));                                           \
    }                                                                                           \
    constexpr Enum& operator|=(Enum& a, Enum b) noexcept { return a = a | b; }                 \
    constexpr Enum& operator&=(Enum& a, Enum b) noexcept { return a = a & b; }                 \
    constexpr bool HasFlag(Enum value, Enum flag) noexcept { return (value & flag) == flag; }  \
    constexpr bool HasAnyFlag(Enum value, Enum flags) noexcept                                  \
    {                                                                                           \
        return static_cast<std::underlying_type_t<Enum>>(value & flags) != 0;                   \
    }
