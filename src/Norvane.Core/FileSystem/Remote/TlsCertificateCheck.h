#pragma once

#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

typedef void CURL;

namespace Norvane {

class ITlsTrustStore;

// Checks every server certificate a libcurl handle meets: the system's chain validation
// and the host name first; a certificate that fails either passes only when the user
// trusted exactly it for this host and port. The last refusal is kept for the caller to
// turn into CertificateUnverifiedException.
class TlsCertificateCheck
{
public:
    struct Refusal
    {
        CertificateIdentity Identity;
        CertificateTrustStatus Status = CertificateTrustStatus::Unknown;
        QString PolicyErrors;
    };

    TlsCertificateCheck(QString host, int port, std::shared_ptr<ITlsTrustStore> store);

    // Sets the handle's TLS options so that this object decides on every certificate; the
    // object must outlive the handle's transfers.
    void Install(CURL* easy);
    void ClearRefusal();
    std::optional<Refusal> LastRefusal() const;

    // Called from the TLS layer during a handshake; 1 accepts, 0 refuses.
    int Verify(void* storeContext) noexcept;

private:
    QString m_host;
    int m_port;
    std::shared_ptr<ITlsTrustStore> m_store;
    mutable std::mutex m_mutex;
    std::optional<Refusal> m_refusal;
};

} // namespace Norvane
