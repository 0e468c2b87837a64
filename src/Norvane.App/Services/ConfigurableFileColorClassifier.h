#pragma once

#include "Norvane.App/Services/IFileColorClassifier.h"
#include "Norvane.Core/Config/ColorRuleConfig.h"

#include <QList>

#include <memory>

namespace Norvane {

// The user's colour rules (mask -> class), first match wins, then the inner classifier.
class ConfigurableFileColorClassifier : public IFileColorClassifier
{
public:
    explicit ConfigurableFileColorClassifier(
        const QList<ColorRuleConfig>& rules, std::shared_ptr<IFileColorClassifier> inner = nullptr);
    FileColorClass Classify(const FileSystemEntry& entry) const override;

private:
    QList<std::pair<QString, FileColorClass>> m_rules;
    std::shared_ptr<IFileColorClassifier> m_inner;
};

} // namespace Norvane
