#pragma once

#include "Norvane.App/Services/IBookmarkService.h"

#include <memory>

namespace Norvane {

class IConfigService;

// Works on the live settings' Bookmarks list. Paths compare ordinally: local names are
// case-sensitive here, so "/data/Photos" and "/data/photos" are two folders. A failing
// save reaches the caller after the list was changed.
class BookmarkService final : public IBookmarkService
{
public:
    // A missing settings service fails with ArgumentError naming "config".
    explicit BookmarkService(std::shared_ptr<IConfigService> config);

    const QList<BookmarkConfig>& Bookmarks() const override;
    void Add(const BookmarkConfig& bookmark) override;
    void Remove(const BookmarkConfig& bookmark) override;
    bool Contains(const QString& path) const override;

private:
    std::shared_ptr<IConfigService> m_config;
};

} // namespace Norvane
