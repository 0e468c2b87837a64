#pragma once

#include "Norvane.Core/FileSystem/Remote/CertificateIdentity.h"

namespace Norvane {

// The TLS certificates the user trusted in spite of a failed validation, by host and
// port. Thread-safe.
class ITlsTrustStore
{
public:
    virtual ~ITlsTrustStore() = default;
    virtual CertificateTrustStatus Check(const CertificateIdentity& identity) = 0;
    virtual void Trust(const CertificateIdentity& identity) = 0;
};

} // namespace Norvane
