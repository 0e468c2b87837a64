#pragma once

#include <QString>

namespace Norvane {

// One key of the function-key bar.
struct FunctionKeyItem
{
    QString Key; // "F1" … "F8"
    QString Caption; // translated; empty for an empty key
    QString ActionId; // empty for an empty key
    bool IsEnabled = false; // false for an empty key and for an action the registry lacks

    bool operator==(const FunctionKeyItem&) const = default;
};

} // namespace Norvane
