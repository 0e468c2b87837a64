#pragma once

#include "Norvane.Core/Config/ToolbarButtonConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Norvane {

// The toolbar's buttons as the settings keep them: actions, separators and external
// programs. Every change is saved at once; errors of the save reach the caller.
class IToolbarService
{
public:
    virtual ~IToolbarService() = default;

    // The stored buttons, or the 15 default buttons while none are stored.
    virtual QList<ToolbarButtonConfig> Buttons() const = 0;
    // The action ids of the action buttons of Buttons(), in order.
    virtual QStringList ButtonActionIds() const = 0;
    virtual bool Contains(const QString& actionId) const = 0;

    // The first change copies the defaults into the settings, so the stored toolbar is the
    // defaults plus the change.
    virtual void Add(const QString& actionId) = 0;
    virtual void AddSeparator() = 0;
    virtual void AddCommand(
        const QString& label, const QString& command, const QString& arguments = {}, const QString& icon = {})
        = 0;
    virtual void RemoveAt(qsizetype index) = 0;
};

} // namespace Norvane
