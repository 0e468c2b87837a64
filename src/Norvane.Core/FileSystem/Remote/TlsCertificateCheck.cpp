/*
 * Takes over certificate verification from OpenSSL for libcurl handles. Install plants
 * ContextCallback in a handle; when libcurl prepares a TLS context, that callback registers
 * VerifyCallback, which leads each verification to Verify. Verify runs the chain and name checks,
 * asks the trust store only when one of them failed, and keeps a refusal in m_refusal under
 * m_mutex, as one object can serve several handles. A caller clears it before an attempt and reads
 * it after a failure.
 */
#include "Norvane.Core/FileSystem/Remote/TlsCertificateCheck.h"

#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/TlsTrust.h"

#include <QByteArray>
#include <QStringList>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace Norvane {

namespace {

int VerifyCallback(X509_STORE_CTX* context, void* arg)
{
    return static_cast<TlsCertificateCheck*>(arg)->Verify(context);
}

CURLcode ContextCallback(CURL*, void* sslContext, void* arg)
{
    // Replaces OpenSSL's whole chain verification rather than adding to it, which is why Verify
    // has to call X509_verify_cert itself.
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), &VerifyCallback, arg);
    return CURLE_OK;
}

// A host written as an IP address is matched against the certificate's IP entries, any other host
// against its DNS names.
bool NameMatches(X509* certificate, const QString& host)
{
    const QByteArray name = host.toUtf8();
    in6_addr address {};
    if (inet_pton(AF_INET, name.constData(), &address) == 1 || inet_pton(AF_INET6, name.constData(), &address) == 1)
        return X509_check_ip_asc(certificate, name.constData(), 0) == 1;
    return X509_check_host(certificate, name.constData(), size_t(name.size()), 0, nullptr) == 1;
}

} // namespace

TlsCertificateCheck::TlsCertificateCheck(QString host, int port, std::shared_ptr<ITlsTrustStore> store)
    : m_host(std::move(host))
    , m_port(port)
    , m_store(std::move(store))
{
}

void TlsCertificateCheck::Install(CURL* easy)
{
    // The chain and the name are checked here, so that a certificate the user trusted
    // passes; libcurl's own name check would refuse it again after the handshake.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ContextCallback);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

void TlsCertificateCheck::ClearRefusal()
{
    std::lock_guard lock(m_mutex);
    m_refusal.reset();
}

std::optional<TlsCertificateCheck::Refusal> TlsCertificateCheck::LastRefusal() const
{
    std::lock_guard lock(m_mutex);
    return m_refusal;
}

int TlsCertificateCheck::Verify(void* storeContext) noexcept
{
    auto* context = static_cast<X509_STORE_CTX*>(storeContext);
    try {
        X509* certificate = X509_STORE_CTX_get0_cert(context);
        // The result is kept instead of returned at once, so that a certificate failing both
        // checks reports "RemoteCertificateNameMismatch, RemoteCertificateChainErrors".
        const bool chainValid = X509_verify_cert(context) == 1;
        QStringList errors;
        if (!certificate) {
            errors << QStringLiteral("RemoteCertificateNotAvailable");
        } else {
            if (!NameMatches(certificate, m_host))
                errors << QStringLiteral("RemoteCertificateNameMismatch");
            if (!chainValid)
                errors << QStringLiteral("RemoteCertificateChainErrors");
        }
        if (errors.isEmpty())
            return 1;
        if (!certificate || !m_store)
            return 0;
        unsigned char* der = nullptr;
        // With a null `der` i2d_X509 allocates the buffer itself; QByteArray copies it, so it can
        // be freed straight after.
        const int size = i2d_X509(certificate, &der);
        if (size <= 0)
            return 0;
        const QByteArray bytes(reinterpret_cast<const char*>(der), size);
        OPENSSL_free(der);
        Refusal refusal;
        refusal.Identity = TlsTrust::Identify(m_host, m_port, bytes);
        refusal.Status = m_store->Check(refusal.Identity);
        if (refusal.Status == CertificateTrustStatus::Trusted) {
            // libcurl reads the verification result after the handshake: the user's trust
            // stands in for the failed chain.
            X509_STORE_CTX_set_error(context, X509_V_OK);
            return 1;
        }
        refusal.PolicyErrors = errors.join(QStringLiteral(", "));
        std::lock_guard lock(m_mutex);
        m_refusal = std::move(refusal);
    } catch (const std::exception&) {
        // A certificate that cannot be read or checked is refused.
    }
    // Reached for Unknown, Changed and exceptions alike. The error is set explicitly because a
    // valid chain with only a wrong name would otherwise leave the context at X509_V_OK.
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

} // namespace Norvane
