#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>

#include <optional>

namespace Norvane {

// The offer to reopen a local folder whose listing was denied with administrator rights.
class IElevatedBrowseGateway
{
public:
    virtual ~IElevatedBrowseGateway() = default;
    // The folder's elevated location when the user agreed and the elevated session runs;
    // none when declined.
    virtual QFuture<std::optional<VfsPath>> OfferAsync(const VfsPath& deniedFolder) = 0;
    // Whether to follow a link that another user owns into `target`, asked as a risky
    // question (No is the default); true only for Yes.
    virtual QFuture<bool> ConfirmForeignLinkAsync(const QString& name, const QString& owner, const QString& target) = 0;
};

} // namespace Norvane
