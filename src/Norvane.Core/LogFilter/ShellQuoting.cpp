/*
 * Quotes one argument for a POSIX shell: it's comes out as 'it'\''s'.
 */
#include "Norvane.Core/LogFilter/ShellQuoting.h"

namespace Norvane {

QString ShellQuoting::SingleQuote(const QString& argument)
{
    QString inner = argument;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace Norvane
