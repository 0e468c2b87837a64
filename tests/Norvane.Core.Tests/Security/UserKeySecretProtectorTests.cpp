/*
 * These tests pin down how UserKeySecretProtector seals bytes with a key kept in a file, and which
 * error it raises when it cannot. The first Protect creates the key file, and later calls or other
 * instances over the same path reuse it. Altered data or a different key must give
 * InvalidDataError, while a key that is missing, linked or of the wrong length must give IoError.
 * FileSecretStore relies on that split to decide whether an entry is dropped or kept.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/UserKeySecretProtector.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Norvane {
namespace {

// Uses lstat, so a link would report its own mode and not its target's. The result still holds the
// file type bits, which callers mask off with 0777.
mode_t ModeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

class UserKeySecretProtectorTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    // The default path lies two folders deep in an empty temporary folder, so the protector has to
    // create both before it can write the key.
    QString KeyFile(const char* name = "data/NorvaneVarnock/secret.key") const
    {
        return m_dir.filePath(QString::fromLatin1(name));
    }
};

TEST_F(UserKeySecretProtectorTest, RoundTripsAnyBytesAndSealsEachTimeAnew)
{
    UserKeySecretProtector protector(KeyFile());
    const QByteArray cases[] = { QByteArray(), QByteArray("p"), QStringLiteral("pässwörd ✓").toUtf8(),
        QByteArray(1 << 16, '\0'), QByteArray("a:b\n\"c\"") };
    for (const QByteArray& plain : cases) {
        const QByteArray sealed = protector.Protect(plain);
        // Short inputs are left out because they prove nothing: an empty array is contained in
        // everything, and a single "p" can turn up in sealed bytes by chance.
        EXPECT_FALSE(plain.size() > 3 && sealed.contains(plain));
        EXPECT_EQ(protector.Unprotect(sealed), plain);
        EXPECT_NE(protector.Protect(plain), sealed) << "a fresh nonce every time";
    }
    // A second protector over the same key file (the next run) opens what the first sealed.
    EXPECT_EQ(UserKeySecretProtector(KeyFile()).Unprotect(protector.Protect("kept")), QByteArray("kept"));
    EXPECT_EQ(ModeOf(KeyFile()) & 0777, 0600u);
    EXPECT_EQ(ModeOf(m_dir.filePath(QStringLiteral("data/NorvaneVarnock"))) & 0777, 0700u);
    EXPECT_EQ(QFile(KeyFile()).size(), 32);
}

TEST_F(UserKeySecretProtectorTest, ChangedBytesOrAnotherKeyAreInvalidDataNotIoErrors)
{
    UserKeySecretProtector protector(KeyFile());
    const QByteArray sealed = protector.Protect("secret password");
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
    };
    // Returns a copy with the lowest bit of one byte inverted, so each case starts from the intact
    // sealed bytes.
    auto flipped = [&](qsizetype at) {
        QByteArray b = sealed;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    const Case cases[] = {
        { "version", flipped(0) },
        { "nonce", flipped(5) },
        { "body", flipped(14) },
        { "tag", flipped(sealed.size() - 1) },
        { "truncated", sealed.left(sealed.size() - 1) },
        { "too short", sealed.left(20) },
        { "empty", QByteArray() },
        { "another key", UserKeySecretProtector(KeyFile("other.key")).Protect("secret password") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(protector.Unprotect(c.Bytes), InvalidDataError);
    }
}

TEST_F(UserKeySecretProtectorTest, AKeyOutOfReachIsAnIoErrorAndNothingIsOverwritten)
{
    const QByteArray sealed = UserKeySecretProtector(KeyFile()).Protect("x");
    // Missing key: sealed secrets must not be taken for garbage.
    UserKeySecretProtector missing(KeyFile("nowhere/secret.key"));
    EXPECT_THROW(missing.Unprotect(sealed), IoError);
    // Only Protect may create a key. A new one made here could not open the old data and would
    // turn an IoError into InvalidDataError.
    EXPECT_FALSE(QFile::exists(KeyFile("nowhere/secret.key")));

    // A link planted at the key's name is neither followed nor replaced.
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 32 bytes is the length of a proper key, so the refusal below must come from the link and
        // not from the size.
        f.write(QByteArray(32, 'v'));
    }
    const QString linked = KeyFile("linked.key");
    ASSERT_TRUE(QFile::link(victim, linked));
    UserKeySecretProtector viaLink(linked);
    EXPECT_THROW(viaLink.Protect("x"), IoError);
    EXPECT_THROW(viaLink.Unprotect(sealed), IoError);
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(32, 'v'));

    // A damaged key file (wrong length) is kept, not replaced by a new key.
    const QString damaged = KeyFile("damaged.key");
    {
        QFile d(damaged);
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        d.write("short");
    }
    EXPECT_THROW(UserKeySecretProtector(damaged).Protect("x"), IoError);
    // Still the 5 bytes of "short"; a replacement key would be 32.
    EXPECT_EQ(QFile(damaged).size(), 5);
}

TEST(UserKeySecretProtectorDefaults, TheKeyLivesInTheUsersDataFolder)
{
    QTemporaryDir dir;
    // A null result means the variable was unset, which differs from set but empty, so the end of
    // the test can restore either state. The checks are EXPECT, not ASSERT, so a failure does not
    // skip the restoring.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(UserKeySecretProtector().KeyFile(), dir.path() + QStringLiteral("/NorvaneVarnock/secret.key"));
    if (old.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old);
    EXPECT_THROW(UserKeySecretProtector { QString() }, ArgumentError);
}

} // namespace
} // namespace Norvane
