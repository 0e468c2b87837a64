/*
 * Tells whether a name can stand as a single path component, with one shared check whose callers
 * differ only over CR and LF.
 */
#include "Norvane.Core/SafeNames.h"

namespace Norvane {

namespace {

bool IsPlainName(const QString& name, bool allowLineBreaks)
{
    // Compares the whole name, so "..." and ".a" still pass.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u == 0)
            return false;
        if (!allowLineBreaks && (u == u'\r' || u == u'\n'))
            return false;
    }
    return true;
}

} // namespace

bool IsSafeEntryName(const QString& name)
{
    return IsPlainName(name, false);
}

bool IsLocalEntryName(const QString& name)
{
    return IsPlainName(name, true);
}

bool IsEntryName(const QString& name, EntryNameRule rule)
{
    // Any rule value other than LocalListing refuses CR and LF.
    return IsPlainName(name, rule == EntryNameRule::LocalListing);
}

} // namespace Norvane
