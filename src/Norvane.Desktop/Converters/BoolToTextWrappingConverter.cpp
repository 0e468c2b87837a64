/*
 * Wraps only for a variant that holds a real bool, since toBool() would also accept numbers and
 * strings.
 */
#include "Norvane.Desktop/Converters/BoolToTextWrappingConverter.h"

#include <QVariant>

namespace Norvane {

QTextOption::WrapMode BoolToTextWrappingConverter::Convert(const QVariant& wrap)
{
    const bool on = wrap.metaType() == QMetaType::fromType<bool>() && wrap.toBool();
    return on ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap;
}

} // namespace Norvane
