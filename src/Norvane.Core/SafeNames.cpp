#include "Norvane.Core/SafeNames.h"

namespace Norvane {

bool IsSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u == 0 || u == u'\r' || u == u'\n')
            return false;
    }
    return true;
}

} // namespace Norvane
