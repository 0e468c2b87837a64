#pragma once

class QVariant;

namespace Norvane {

// Whether a value equals a constant of the same enumeration (a sort header against the
// panel's SortBy, a row's colour class). A number or a name of the same value is no match.
class EnumEqualsConverter
{
public:
    static bool Convert(const QVariant& value, const QVariant& parameter);
};

} // namespace Norvane
