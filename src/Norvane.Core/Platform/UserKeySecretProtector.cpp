/*
 * Encrypts and decrypts short secrets with AES-256-GCM through OpenSSL, under one random key that
 * lives in a file and is cached in the object after first use. Protect and Unprotect both fetch
 * the key through Key(), which reads the file and, when sealing, creates it if it is missing. Both
 * build the same associated data, so a secret opens only if key, version byte, purpose text, nonce
 * and ciphertext all match what was sealed. An unreachable key is reported as IoError and a bad
 * secret as InvalidDataError, so callers can tell the two apart.
 */
#include "Norvane.Core/Platform/UserKeySecretProtector.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

// Written as the first byte of a sealed secret and also authenticated. Changing it makes Unprotect
// refuse everything sealed before.
constexpr char kVersion = 1;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Authenticated with every sealed secret, so bytes sealed for another purpose with the same
// key never open here. It is not a key and protects nothing on its own.
constexpr char kPurpose[] = "NorvaneVarnock saved connection password";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The deleter travels with the pointer, so the context is freed on each exit, including the throws
// in Protect and Unprotect.
CipherContext NewContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw IoError(QStringLiteral("The cipher could not be set up."));
    return context;
}

// Sealing and opening must pass identical bytes here, or the tag check fails. The terminating NUL
// of kPurpose is not part of them.
QByteArray AssociatedData()
{
    return QByteArray(1, kVersion) + QByteArray(kPurpose);
}

// A relative XDG_DATA_HOME is ignored like an unset one, since it would make the key depend on the
// working directory. With neither variable usable the result is empty, which the constructor turns
// into ArgumentError.
QString DefaultKeyFile()
{
    QString dataHome = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        const QString home = QFile::decodeName(qgetenv("HOME"));
        dataHome = home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
    }
    return dataHome.isEmpty() ? QString() : dataHome + QStringLiteral("/NorvaneVarnock/secret.key");
}

// Flushes the directory entry, because syncing a file does not by itself make its new name survive
// a crash. Best effort: the key is already usable, so a failure here is ignored.
void SyncFolder(const QString& folder)
{
    UniqueFd fd(::open(Platform::EncodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.IsValid())
        ::fsync(fd.Get());
}

// Reads the key file without following a link; any failure is IoError ("key unavailable"),
// never a reason to give up sealed secrets.
std::optional<QByteArray> ReadKey(const QString& keyFile)
{
    // O_NOFOLLOW covers only the last path component; links in the parent folders are still
    // followed.
    UniqueFd fd(::open(Platform::EncodePath(keyFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid()) {
        // A missing file is the one case reported as no value, because only then may Key() create
        // a key. Treating, say, a permission error the same way would lead to a second key.
        if (errno == ENOENT)
            return std::nullopt;
        // Saved first, because building the message may itself change errno.
        const int error = errno;
        throw IoError(QStringLiteral("The key file '%1' could not be opened (%2).")
                          .arg(keyFile, QString::fromLocal8Bit(strerror(error))));
    }
    struct stat info
    {
    };
    // Checked on the open descriptor rather than the path, so the file tested is the file read.
    // Anything but a regular file of exactly 32 bytes is refused.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != kKeySize)
        throw IoError(QStringLiteral("The key file '%1' is not a key of this program.").arg(keyFile));
    QByteArray key(kKeySize, '\0');
    qint64 done = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal. Zero bytes means
    // the file became shorter after fstat, which counts as a failure.
    while (done < kKeySize) {
        const ssize_t n = ::read(fd.Get(), key.data() + done, size_t(kKeySize - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw IoError(QStringLiteral("The key file '%1' could not be read.").arg(keyFile));
        done += n;
    }
    return key;
}

// Makes a new random key file. Written under a unique name and then hard-linked into place,
// so two processes that start at once agree on one key and a planted file or link is never
// overwritten.
QByteArray CreateKey(const QString& keyFile)
{
    const QString folder = QFileInfo(keyFile).path();
    Platform::CreateDirectoryChain(folder, 0700);
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw IoError(QStringLiteral("No random key could be made."));
    QString temp;
    const int raw = Platform::CreateUniqueTemporary(keyFile, 0600, temp);
    const QByteArray tempBytes = Platform::EncodePath(temp);
    try {
        UniqueFd fd(raw);
        Platform::WriteAll(fd.Get(), key, temp);
        // The data must be on disk before link gives it the final name; otherwise a crash could
        // leave a key file with missing contents.
        if (::fsync(fd.Get()) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(temp));
        // Release first, so that the descriptor is closed once and a close error is thrown instead
        // of being lost in the destructor.
        Platform::CloseOrThrow(fd.Release(), temp);
        if (::link(tempBytes.constData(), Platform::EncodePath(keyFile).constData()) != 0) {
            if (errno != EEXIST)
                ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(keyFile));
            ::unlink(tempBytes.constData());
            // Another process linked its key first. That key is returned and ours dropped, since
            // anything sealed with ours could not be opened after a restart.
            if (auto existing = ReadKey(keyFile))
                return *existing;
            throw IoError(QStringLiteral("The key file '%1' could not be created.").arg(keyFile));
        }
    } catch (const NorvaneError&) {
        ::unlink(tempBytes.constData());
        throw;
    }
    ::unlink(tempBytes.constData());
    SyncFolder(folder);
    return key;
}

} // namespace

UserKeySecretProtector::UserKeySecretProtector()
    : UserKeySecretProtector(DefaultKeyFile())
{
}

UserKeySecretProtector::UserKeySecretProtector(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
    if (m_keyFile.isEmpty())
        throw ArgumentError(QStringLiteral("keyFile"));
}

// The lock is held across reading and creating, so threads sharing this object make at most one
// key. A failure caches nothing, so the next call tries the file again.
QByteArray UserKeySecretProtector::Key(bool create)
{
    std::lock_guard lock(m_mutex);
    if (m_key)
        return *m_key;
    std::optional<QByteArray> key = ReadKey(m_keyFile);
    if (!key) {
        if (!create)
            throw IoError(QStringLiteral("The key file '%1' does not exist.").arg(m_keyFile));
        key = CreateKey(m_keyFile);
    }
    m_key = key;
    return *key;
}

QByteArray UserKeySecretProtector::Protect(const QByteArray& plaintext)
{
    // Sealing may create the key; opening passes false, because a fresh key could not open an
    // existing secret.
    const QByteArray key = Key(true);
    QByteArray nonce(kNonceSize, '\0');
    // GCM must not see the same nonce twice under one key, so each call draws a new one. Sealing
    // the same text twice therefore gives different bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        throw IoError(QStringLiteral("No random nonce could be made."));
    const QByteArray aad = AssociatedData();
    CipherContext context = NewContext();
    QByteArray sealed = QByteArray(1, kVersion) + nonce;
    // GCM ciphertext is as long as its plaintext: a 5-byte secret gives 1 + 12 + 5 + 16 = 34
    // bytes, with the ciphertext at offset 13 and the tag at 18.
    sealed.resize(1 + kNonceSize + plaintext.size() + kTagSize);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + 1 + kNonceSize;
    int length = 0;
    int finalLength = 0;
    // The order matters: cipher, nonce length, then key and nonce, then associated data (null
    // output), then plaintext. The tag exists only after the final call.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
               reinterpret_cast<const unsigned char*>(nonce.constData()))
            != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
               int(aad.size()))
            != 1
        || EVP_EncryptUpdate(context.get(), out, &length, reinterpret_cast<const unsigned char*>(plaintext.constData()),
               int(plaintext.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), out + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1)
        throw IoError(QStringLiteral("The secret could not be encrypted."));
    return sealed;
}

QByteArray UserKeySecretProtector::Unprotect(const QByteArray& ciphertext)
{
    // The shortest valid input is 29 bytes, an empty secret. Testing the size first also keeps the
    // index in range, and malformed input fails before the key file is touched.
    if (ciphertext.size() < 1 + kNonceSize + kTagSize || ciphertext[0] != kVersion)
        throw InvalidDataError(QStringLiteral("The secret is not in the sealed form of this program."));
    const QByteArray key = Key(false);
    const auto* in = reinterpret_cast<const unsigned char*>(ciphertext.constData());
    const int bodySize = int(ciphertext.size()) - 1 - kNonceSize - kTagSize;
    const QByteArray aad = AssociatedData();
    QByteArray tag = ciphertext.right(kTagSize);
    QByteArray plain(bodySize, '\0');
    CipherContext context = NewContext();
    int length = 0;
    int finalLength = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(
               context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), in + 1)
            != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
               int(aad.size()))
            != 1
        || EVP_DecryptUpdate(
               context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, in + 1 + kNonceSize, bodySize)
            != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        throw IoError(QStringLiteral("The cipher could not be set up."));
    // The tag is verified here. Until this succeeds the bytes in plain are unauthenticated and
    // must not leave the function.
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) != 1)
        throw InvalidDataError(QStringLiteral("The secret was sealed with another key or has been changed."));
    return plain;
}

} // namespace Norvane
