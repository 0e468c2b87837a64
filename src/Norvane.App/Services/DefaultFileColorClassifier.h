#pragma once

#include "Norvane.App/Services/IFileColorClassifier.h"

#include <memory>

namespace Norvane {

// Folders, then seven fixed extension sets (ignoring case), tried in class order.
class DefaultFileColorClassifier : public IFileColorClassifier
{
public:
    // The one instance every panel and rule-based classifier shares.
    static std::shared_ptr<DefaultFileColorClassifier> Shared();
    FileColorClass Classify(const FileSystemEntry& entry) const override;
    // The class of an extension alone (no dot); Default when no set holds it.
    static FileColorClass ClassifyExtension(const QString& extension);
};

} // namespace Norvane
