#include "Norvane.Core/Elevation/ElevatedCopyMode.h"

#include "Norvane.Core/Elevation/ProtectedFileCopy.h"
#include "Norvane.Core/Errors.h"

#include <cstdio>

namespace Norvane {

int RunElevatedCopy(const QStringList& paths)
{
    if (paths.isEmpty() || paths.size() % 2 != 0) {
        std::fputs("--elevated-copy needs source and target pairs.\n", stderr);
        return 2;
    }
    for (qsizetype i = 0; i < paths.size(); i += 2) {
        try {
            if (!paths[i].startsWith(QLatin1Char('/')) || !paths[i + 1].startsWith(QLatin1Char('/')))
                throw ArgumentError(QStringLiteral("paths"), QStringLiteral("Only absolute paths are copied."));
            CopyFileReplacing(paths[i], paths[i + 1], true);
        } catch (const NorvaneError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    return 0;
}

} // namespace Norvane
