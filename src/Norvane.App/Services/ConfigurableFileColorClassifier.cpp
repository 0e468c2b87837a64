/*
 * Turns the rules into mask and class pairs once, at construction, then matches them in order
 * against the entry's name.
 */
#include "Norvane.App/Services/ConfigurableFileColorClassifier.h"

#include "Norvane.App/Services/DefaultFileColorClassifier.h"
#include "Norvane.Core/Content/GlobMatcher.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"

namespace Norvane {

ConfigurableFileColorClassifier::ConfigurableFileColorClassifier(
    const QList<ColorRuleConfig>& rules, std::shared_ptr<IFileColorClassifier> inner)
    : m_inner(inner ? std::move(inner) : DefaultFileColorClassifier::Shared())
{
    for (const ColorRuleConfig& rule : rules) {
        // A rule with a blank mask or no colour is dropped, as is one whose colour does not parse
        // below, so later rules still get their turn. Trimming serves this test only; the mask is
        // stored as written.
        if (!rule.Mask || rule.Mask->trimmed().isEmpty() || !rule.Color)
            continue;
        if (const auto cls = ParseFileColorClass(*rule.Color, Qt::CaseInsensitive))
            m_rules.append({ *rule.Mask, *cls });
    }
}

FileColorClass ConfigurableFileColorClassifier::Classify(const FileSystemEntry& entry) const
{
    for (const auto& [mask, cls] : m_rules) {
        if (GlobMatcher::IsMatch(entry.Name, mask))
            return cls;
    }
    return m_inner->Classify(entry);
}

} // namespace Norvane
