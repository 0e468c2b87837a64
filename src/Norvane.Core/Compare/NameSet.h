#pragma once

#include "Norvane.Core/NameComparer.h"

#include <QString>

#include <unordered_map>
#include <unordered_set>

namespace Norvane {

// Hashing and equality of names under one provider's comparer, for the standard containers.
struct NameHash
{
    NameComparer Comparer;
    size_t operator()(const QString& name) const { return Comparer.Hash(name); }
};

struct NameEquals
{
    NameComparer Comparer;
    bool operator()(const QString& a, const QString& b) const { return Comparer.Equals(a, b); }
};

// A set of names that keeps the first spelling inserted of names equal under its comparer.
using NameSet = std::unordered_set<QString, NameHash, NameEquals>;

template <typename T> using NameMap = std::unordered_map<QString, T, NameHash, NameEquals>;

inline NameSet MakeNameSet(NameComparer comparer)
{
    return NameSet(0, NameHash { comparer }, NameEquals { comparer });
}

template <typename T> NameMap<T> MakeNameMap(NameComparer comparer)
{
    return NameMap<T>(0, NameHash { comparer }, NameEquals { comparer });
}

} // namespace Norvane
