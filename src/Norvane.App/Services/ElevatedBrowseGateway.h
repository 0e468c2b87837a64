#pragma once

#include "Norvane.App/Services/IElevatedBrowseGateway.h"

#include <memory>

namespace Norvane {

class IDialogService;
class IElevatedSession;
class ILocalizationService;

// Asks whether to reopen a denied local folder with administrator rights and, on yes,
// makes sure the elevated worker runs; the answer is the folder's "admin" path. Also asks
// before an administrator's panel follows a link that another user owns.
class ElevatedBrowseGateway final : public IElevatedBrowseGateway
{
public:
    ElevatedBrowseGateway(std::shared_ptr<IDialogService> dialogs, std::shared_ptr<IElevatedSession> session,
        std::shared_ptr<ILocalizationService> localization);
    QFuture<std::optional<VfsPath>> OfferAsync(const VfsPath& deniedFolder) override;
    QFuture<bool> ConfirmForeignLinkAsync(const QString& name, const QString& owner, const QString& target) override;

private:
    std::shared_ptr<IDialogService> m_dialogs;
    std::shared_ptr<IElevatedSession> m_session;
    std::shared_ptr<ILocalizationService> m_localization;
};

} // namespace Norvane
