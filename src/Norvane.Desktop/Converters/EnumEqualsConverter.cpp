#include "Norvane.Desktop/Converters/EnumEqualsConverter.h"

#include <QVariant>

namespace Norvane {

bool EnumEqualsConverter::Convert(const QVariant& value, const QVariant& parameter)
{
    // QVariant alone would compare an enumeration with a number numerically.
    return value.isValid() && parameter.isValid() && value.metaType() == parameter.metaType() && value == parameter;
}

} // namespace Norvane
