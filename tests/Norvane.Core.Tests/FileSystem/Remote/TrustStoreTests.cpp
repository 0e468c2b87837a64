/*
 * Checks the two file-backed trust stores, one for SSH host keys and one for TLS certificates,
 * against real files in a temporary folder. The fixture gives each test a fresh folder and a
 * recording log, so a test can follow a store call from its returned status to the bytes on disk
 * and the lines logged. Trust is expected to write the file at once, which is why several tests
 * open a second store on the same folder. The certificate test makes its own certificates with
 * OpenSSL, and their fingerprints differ from run to run.
 */
#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/TlsTrust.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace Norvane;

namespace {

class RecordingLog final : public ISessionLog
{
public:
    // Appends one "category: message" line under the lock, so a store may log from several
    // threads. Tests match on that joined form, for example a line starting with "error: '".
    void Write(const QString& category, const QString& message) override
    {
        std::lock_guard lock(m_mutex);
        Lines.append(category + QStringLiteral(": ") + message);
    }
    QStringList Lines;

private:
    std::mutex m_mutex;
};

// A file that can't be opened gives "<missing>" rather than empty bytes, so a comparison can tell
// an absent file from an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE needs it; a failed open ends this helper, not the calling test.
// The QFile closes on return, which flushes the content before a store reads it.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

HostKeyIdentity Key(const QString& host, int port, const QString& fingerprint)
{
    return HostKeyIdentity { host, port, QStringLiteral("ssh-ed25519"), fingerprint };
}

class TrustStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // This subfolder does not exist when a test starts. Tests that plant a file must create it
    // first; the others rely on Trust to make it.
    QString Folder() const { return m_dir.filePath(QStringLiteral("settings")); }
    QTemporaryDir m_dir;
    std::shared_ptr<RecordingLog> m_log = std::make_shared<RecordingLog>();
};

TEST_F(TrustStoreTest, HostKeysAreUnknownTrustedOrChangedByHostAndPort)
{
    FileKnownHostsStore store(Folder(), m_log);
    EXPECT_EQ(store.Check(Key(QStringLiteral("Server"), 22, QStringLiteral("SHA256:a"))), HostKeyStatus::Unknown);
    store.Trust(Key(QStringLiteral("Server"), 22, QStringLiteral("SHA256:a")));
    store.Trust(Key(QStringLiteral("other"), 2222, QStringLiteral("SHA256:o")));
    // Host names match without regard to case, but the fingerprint below is compared exactly:
    // "SHA256:A" against the stored "SHA256:a" is a changed key. Port 2200 has no record, so it is
    // unknown rather than changed.
    EXPECT_EQ(store.Check(Key(QStringLiteral("sERVER"), 22, QStringLiteral("SHA256:a"))), HostKeyStatus::Trusted);
    EXPECT_EQ(store.Check(Key(QStringLiteral("server"), 22, QStringLiteral("SHA256:A"))), HostKeyStatus::Changed);
    EXPECT_EQ(store.Check(Key(QStringLiteral("server"), 2200, QStringLiteral("SHA256:a"))), HostKeyStatus::Unknown);

    // A new key for a known host replaces its record in place; the file keeps first-trusted order.
    store.Trust(Key(QStringLiteral("server"), 22, QStringLiteral("SHA256:b")));
    // Compares the whole file, so member order, two-space indents, CRLF line ends and the absence
    // of a final line break are all fixed. The first record now has fingerprint b and still stands
    // before "other".
    EXPECT_EQ(ReadFile(store.FilePath()),
        QByteArray("{\r\n  \"Hosts\": [\r\n    {\r\n      \"Host\": \"server\",\r\n      \"Port\": 22,\r\n"
                   "      \"KeyType\": \"ssh-ed25519\",\r\n      \"Fingerprint\": \"SHA256:b\"\r\n    },\r\n"
                   "    {\r\n      \"Host\": \"other\",\r\n      \"Port\": 2222,\r\n"
                   "      \"KeyType\": \"ssh-ed25519\",\r\n      \"Fingerprint\": \"SHA256:o\"\r\n    }\r\n  ]\r\n}"));

    // A second store has nothing in memory from the first, so these answers must come from the
    // file.
    FileKnownHostsStore reread(Folder(), m_log);
    EXPECT_EQ(reread.Check(Key(QStringLiteral("SERVER"), 22, QStringLiteral("SHA256:b"))), HostKeyStatus::Trusted);
    EXPECT_EQ(reread.Check(Key(QStringLiteral("other"), 2222, QStringLiteral("SHA256:o"))), HostKeyStatus::Trusted);
    EXPECT_TRUE(m_log->Lines.isEmpty());
}

TEST_F(TrustStoreTest, UnparsableFileMovesAsideWithAnErrorLine)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // Three ways to be unusable: not JSON at all, valid JSON with an array as its root, and a
    // "Hosts" member that is not a list.
    for (const QByteArray& broken : { QByteArray("{ not json"), QByteArray("[1,2]"), QByteArray("{\"Hosts\": 5}") }) {
        m_log->Lines.clear();
        const QString file = Folder() + QStringLiteral("/known_hosts.json");
        // Drops the backup of the previous pass, so the .bak compared below can only come from
        // this one.
        QFile::remove(file + QStringLiteral(".bak"));
        WriteFile(file, broken);
        FileKnownHostsStore store(Folder(), m_log);
        EXPECT_EQ(store.Check(Key(QStringLiteral("h"), 22, QStringLiteral("SHA256:x"))), HostKeyStatus::Unknown);
        EXPECT_EQ(ReadFile(file + QStringLiteral(".bak")), broken);
        EXPECT_FALSE(QFile::exists(file));
        // An ASSERT, since the next line indexes the first entry.
        ASSERT_EQ(m_log->Lines.size(), 1);
        EXPECT_TRUE(m_log->Lines[0].startsWith(QStringLiteral("error: '"))) << m_log->Lines[0].toStdString();
        // After the bad file has moved aside, the store must still be able to save a new one under
        // the original name.
        store.Trust(Key(QStringLiteral("h"), 22, QStringLiteral("SHA256:x")));
        EXPECT_TRUE(ReadFile(file).contains("SHA256:x"));
    }
}

TEST_F(TrustStoreTest, NullsAndMissingMembersAreTolerated)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // The null entry is skipped, the unknown "Extra" is ignored, and the missing "KeyType" does
    // not stop the match although the key asked about is ssh-ed25519.
    WriteFile(Folder() + QStringLiteral("/known_hosts.json"),
        "{\"Hosts\": [null, {\"Host\": \"h\", \"Port\": 22, \"Fingerprint\": \"SHA256:f\", \"Extra\": 1}]}");
    FileKnownHostsStore store(Folder(), m_log);
    EXPECT_EQ(store.Check(Key(QStringLiteral("h"), 22, QStringLiteral("SHA256:f"))), HostKeyStatus::Trusted);
    WriteFile(Folder() + QStringLiteral("/known_certs.json"), "{\"Certificates\": null}");
    FileTlsTrustStore certificates(Folder(), m_log);
    EXPECT_EQ(certificates.Check(CertificateIdentity { QStringLiteral("h"), 990, {}, {}, QStringLiteral("SHA256:F") }),
        CertificateTrustStatus::Unknown);
    EXPECT_TRUE(m_log->Lines.isEmpty());
}

TEST_F(TrustStoreTest, UnreadableFileIsKeptAndNotOverwritten)
{
    // A folder where the file should be cannot be read: nothing may replace it.
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("/known_hosts.json")));
    FileKnownHostsStore store(Folder(), m_log);
    EXPECT_EQ(store.Check(Key(QStringLiteral("h"), 22, QStringLiteral("SHA256:x"))), HostKeyStatus::Unknown);
    // Check answers unknown, but Trust must throw: saving would otherwise replace records that
    // could not be read.
    EXPECT_THROW(store.Trust(Key(QStringLiteral("h"), 22, QStringLiteral("SHA256:x"))), IoError);
    EXPECT_TRUE(QFileInfo(Folder() + QStringLiteral("/known_hosts.json")).isDir());
    EXPECT_THROW(FileKnownHostsStore { QString() }, ArgumentError);
}

TEST_F(TrustStoreTest, UnverifiedMessagesNameHostPortAndStatus)
{
    EXPECT_EQ(HostKeyUnverifiedException(Key(QStringLiteral("h"), 22, {}), HostKeyStatus::Unknown).Message(),
        QStringLiteral("The host key for h:22 is unknown."));
    // The optional detail follows the status in brackets.
    EXPECT_EQ(CertificateUnverifiedException(CertificateIdentity { QStringLiteral("h"), 990, {}, {}, {} },
                  CertificateTrustStatus::Changed, QStringLiteral("expired"))
                  .Message(),
        QStringLiteral("The TLS certificate for h:990 is changed (expired)."));
}

// Builds a self-signed certificate, valid for one hour from now, and returns its DER bytes. Each
// call generates a new key, so two certificates with the same name have different fingerprints.
QByteArray MakeCertificate(const char* commonName)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    // The field is zero-based: 2 means X.509 version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    // This pointer belongs to the certificate and must not be freed; setting the issuer copies the
    // name.
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_X509 allocates the buffer itself, so it is copied into
    // the QByteArray and then released with OPENSSL_free.
    const int size = i2d_X509(certificate, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

TEST_F(TrustStoreTest, CertificatesAreTrustedPerPortAndFingerprint)
{
    const QByteArray first = MakeCertificate("files.example");
    const QByteArray renewed = MakeCertificate("files.example");
    const CertificateIdentity identity = TlsTrust::Identify(QStringLiteral("files.example"), 990, first);
    EXPECT_EQ(identity.Subject, QStringLiteral("CN=files.example"));
    EXPECT_EQ(identity.Issuer, QStringLiteral("CN=files.example"));
    // The prefix "SHA256:" takes 7 characters and the 32-byte hash 64 hex digits, 71 in all. The
    // digits must be upper case.
    EXPECT_EQ(identity.Fingerprint.size(), 71);
    EXPECT_TRUE(identity.Fingerprint.startsWith(QStringLiteral("SHA256:")));
    EXPECT_EQ(identity.Fingerprint.mid(7), identity.Fingerprint.mid(7).toUpper());
    EXPECT_THROW(TlsTrust::Fingerprint({}), ArgumentError);
    EXPECT_THROW(TlsTrust::Identify(QStringLiteral("h"), 1, QByteArray("junk")), InvalidDataError);

    FileTlsTrustStore store(Folder(), m_log);
    EXPECT_EQ(store.Check(identity), CertificateTrustStatus::Unknown);
    store.Trust(identity);
    EXPECT_EQ(store.Check(identity), CertificateTrustStatus::Trusted);
    // The host differs only in case, so the record is found, and the new key makes the result
    // changed.
    EXPECT_EQ(store.Check(TlsTrust::Identify(QStringLiteral("FILES.example"), 990, renewed)),
        CertificateTrustStatus::Changed);
    EXPECT_EQ(
        store.Check(TlsTrust::Identify(QStringLiteral("files.example"), 21, first)), CertificateTrustStatus::Unknown);
    FileTlsTrustStore reread(Folder(), m_log);
    EXPECT_EQ(reread.Check(identity), CertificateTrustStatus::Trusted);
    // Only the start is compared, because the fingerprint is new on each run.
    EXPECT_TRUE(ReadFile(store.FilePath()).startsWith("{\r\n  \"Certificates\": [\r\n    {\r\n      \"Host\": "));
}

} // namespace
