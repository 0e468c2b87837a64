#pragma once

#include <QTextOption>

class QVariant;

namespace Norvane {

// The viewer's word-wrap switch as a wrap mode: wrapping only for true.
class BoolToTextWrappingConverter
{
public:
    static QTextOption::WrapMode Convert(const QVariant& wrap);
};

} // namespace Norvane
