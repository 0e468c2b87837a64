#pragma once

#include "Norvane.Core/Config/BookmarkConfig.h"

#include <QList>
#include <QString>

namespace Norvane {

// The user's bookmarked folders, kept in the live settings and identified by their path.
// Used on the UI thread only.
class IBookmarkService
{
public:
    virtual ~IBookmarkService() = default;

    // The settings' list itself, in its order.
    virtual const QList<BookmarkConfig>& Bookmarks() const = 0;
    // Appends the bookmark and saves the settings, unless its path is bookmarked already.
    virtual void Add(const BookmarkConfig& bookmark) = 0;
    // Removes every bookmark with the bookmark's path; saves only when one was removed.
    virtual void Remove(const BookmarkConfig& bookmark) = 0;
    virtual bool Contains(const QString& path) const = 0;
};

} // namespace Norvane
