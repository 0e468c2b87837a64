/*
 * Turns the DER bytes of a certificate into the identity that trust decisions compare: host, port,
 * readable names and a fingerprint. The fingerprint is taken over the bytes as given, not over a
 * re-encoded certificate.
 */
#include "Norvane.Core/FileSystem/Remote/TlsTrust.h"

#include "Norvane.Core/Errors.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <memory>

namespace Norvane::TlsTrust {

namespace {
// Prints in RFC 2253 form, but without escaping bytes above ASCII, so that accented names stay
// readable UTF-8. A failure gives an empty string.
QString NameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    // `data` points into the BIO's own memory; the QString must be built before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, size);
}
} // namespace

QString Fingerprint(const QByteArray& derCertificate)
{
    if (derCertificate.isEmpty())
        throw ArgumentError(QStringLiteral("certificate"));
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(QCryptographicHash::hash(derCertificate, QCryptographicHash::Sha256).toHex().toUpper());
}

CertificateIdentity Identify(const QString& host, int port, const QByteArray& derCertificate)
{
    if (derCertificate.isEmpty())
        throw ArgumentError(QStringLiteral("certificate"));
    // d2i_X509 advances the pointer it is given, so it gets a separate variable.
    const auto* bytes = reinterpret_cast<const unsigned char*>(derCertificate.constData());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &bytes, derCertificate.size()), &X509_free);
    if (!certificate)
        throw InvalidDataError(QStringLiteral("The server sent data that is not a certificate."));
    CertificateIdentity identity;
    identity.Host = host;
    identity.Port = port;
    identity.Subject = NameText(X509_get_subject_name(certificate.get()));
    identity.Issuer = NameText(X509_get_issuer_name(certificate.get()));
    identity.Fingerprint = Fingerprint(derCertificate);
    return identity;
}

} // namespace Norvane::TlsTrust
