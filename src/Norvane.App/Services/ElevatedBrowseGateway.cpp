/*
 * Puts two questions to the user through the dialog service: whether to reopen a denied folder
 * with administrator rights, and whether to follow another user's link. The first answer may lead
 * on to starting the elevated session, and a path is returned only once that session is connected
 * or has started. Texts come from the localization service, or from built-in English when there is
 * none.
 */
#include "Norvane.App/Services/ElevatedBrowseGateway.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Elevation/AdminFileSystemProvider.h"
#include "Norvane.Core/Elevation/IElevatedSession.h"

namespace Norvane {

ElevatedBrowseGateway::ElevatedBrowseGateway(std::shared_ptr<IDialogService> dialogs,
    std::shared_ptr<IElevatedSession> session, std::shared_ptr<ILocalizationService> localization)
    : m_dialogs(std::move(dialogs))
    , m_session(std::move(session))
    , m_localization(std::move(localization))
{
}

QFuture<std::optional<VfsPath>> ElevatedBrowseGateway::OfferAsync(const VfsPath& deniedFolder)
{
    using Result = std::optional<VfsPath>;
    // None without asking: there is no session, it is unsupported here, or the folder is not a
    // "file" path.
    if (!m_session || !m_session->IsSupported() || deniedFolder.Scheme() != QLatin1String("file"))
        return QtFuture::makeReadyFuture<Result>(std::nullopt);
    const QString title = m_localization
        ? m_localization->Translate(QStringLiteral("elevate.title"), QStringLiteral("Access denied"))
        : QStringLiteral("Access denied");
    const QString question = m_localization
        ? m_localization->Format(QStringLiteral("elevate.browseAsk"), { deniedFolder.Path() })
        : QStringLiteral("Could not open {0} — access is denied.\n\nOpen it with administrator rights?")
              .replace(QStringLiteral("{0}"), deniedFolder.Path());
    const VfsPath adminPath = AdminFileSystemProvider::ToAdminPath(deniedFolder);
    // The continuation holds its own reference to the session, so it does not depend on this
    // gateway still existing when the user answers.
    auto session = m_session;
    // The continuation itself returns a future, because starting the session takes time; unwrap
    // flattens the two into one.
    return m_dialogs->ConfirmAsync(title, question)
        .then([session, adminPath](bool yes) -> QFuture<Result> {
            if (!yes)
                return QtFuture::makeReadyFuture<Result>(std::nullopt);
            // A session that is already connected is reused, without a second start.
            if (session->IsConnected())
                return QtFuture::makeReadyFuture<Result>(adminPath);
            // A start that fails or is refused gives none, the same result as answering no.
            return session->StartAsync().then(
                [adminPath](bool started) -> Result { return started ? Result(adminPath) : std::nullopt; });
        })
        .unwrap();
}

QFuture<bool> ElevatedBrowseGateway::ConfirmForeignLinkAsync(
    const QString& name, const QString& owner, const QString& target)
{
    const QString title = m_localization
        ? m_localization->Translate(QStringLiteral("elevate.linkTitle"), QStringLiteral("Link of another user"))
        : QStringLiteral("Link of another user");
    // The three-argument form of arg fills all places in one pass, so a "%2" inside a file name
    // stays as it is.
    const QString question = m_localization
        ? m_localization->Format(QStringLiteral("elevate.linkAsk"), { name, owner, target })
        : QStringLiteral("'%1' is a link of user '%2' to '%3'. Open '%3'?").arg(name, owner, target);
    return m_dialogs->ConfirmRiskyAsync(title, question);
}

} // namespace Norvane
