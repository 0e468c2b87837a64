#pragma once

#include "Norvane.App/Services/FileColorClass.h"

namespace Norvane {

struct FileSystemEntry;

// The colour class of a listed entry. Called on listing threads: implementations keep no
// mutable state.
class IFileColorClassifier
{
public:
    virtual ~IFileColorClassifier() = default;
    virtual FileColorClass Classify(const FileSystemEntry& entry) const = 0;
};

} // namespace Norvane
