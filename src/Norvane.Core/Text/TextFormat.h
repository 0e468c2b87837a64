#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace Norvane {

// The "{0}" formatter of user texts. A format item is "{index[,alignment][:format]}";
// "{{" and "}}" stand for literal braces. Integers are written without group separators
// unless the item asks for them ("N"), so "{0}" of 1234 is "1234" in every culture while
// "{0:N0}" is "1,234" or "1.234". Supported formats: numbers G, N[p], F[p], D[p] (integers),
// X[p] / x[p] (integers); dates and times take a QLocale date-time pattern; other values
// ignore the format.
class TextFormat
{
public:
    // Throws FormatError when the pattern is malformed, names a missing argument or asks
    // for a format that the value does not have.
    static QString Format(const QLocale& locale, const QString& pattern, const QVariantList& arguments);

    // Same, but a pattern that does not fit its arguments comes back unformatted: a wrong
    // translation must never make a text (or the program) disappear.
    static QString FormatOrPattern(const QLocale& locale, const QString& pattern, const QVariantList& arguments);

    // One value as a format item shows it.
    static QString FormatValue(const QLocale& locale, const QVariant& value, const QString& format = {});
};

} // namespace Norvane
