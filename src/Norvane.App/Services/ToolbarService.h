#pragma once

#include "Norvane.App/Services/IToolbarService.h"

#include <memory>

namespace Norvane {

class IConfigService;

// Works on the live settings' Toolbar list; UI thread only.
class ToolbarService final : public IToolbarService
{
public:
    // A missing settings service fails with ArgumentError naming "config".
    explicit ToolbarService(std::shared_ptr<IConfigService> config);

    // The 15 buttons shown while the settings hold none.
    static QList<ToolbarButtonConfig> DefaultButtons();

    QList<ToolbarButtonConfig> Buttons() const override;
    QStringList ButtonActionIds() const override;
    bool Contains(const QString& actionId) const override;
    void Add(const QString& actionId) override;
    void AddSeparator() override;
    void AddCommand(
        const QString& label, const QString& command, const QString& arguments, const QString& icon) override;
    void RemoveAt(qsizetype index) override;

private:
    // Appends to the stored list, filled with the defaults first when it is empty.
    void Append(ToolbarButtonConfig button);

    std::shared_ptr<IConfigService> m_config;
};

} // namespace Norvane
