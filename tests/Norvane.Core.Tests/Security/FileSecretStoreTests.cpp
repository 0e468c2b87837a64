/*
 * These tests run FileSecretStore against real files in a temporary folder and check what it
 * returns as well as what it leaves on disk. Values go through Set to a protector that seals them,
 * then into one JSON file. A second store over the same folder and protector stands for the next
 * run of the program. Most cases seal with a real key file, while the reversible protector serves
 * where a test must hand-craft entries or take the key away. The last test holds the file store
 * and the in-memory store to the same rules for keys and empty values.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/UserKeySecretProtector.h"
#include "Norvane.Core/Security/FileSecretStore.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Norvane {
namespace {

// Reversible sealing whose key can be taken away, to tell "key out of reach" from damage.
class SwitchableProtector final : public ISecretProtector
{
public:
    // Tests keep their own shared pointer to the protector, so flipping this changes what a store
    // already built over it meets on its next call.
    bool KeyAvailable = true;
    QByteArray Protect(const QByteArray& plaintext) override
    {
        if (!KeyAvailable)
            throw IoError(QStringLiteral("key unavailable"));
        return "sealed:" + plaintext;
    }
    QByteArray Unprotect(const QByteArray& ciphertext) override
    {
        if (!KeyAvailable)
            throw IoError(QStringLiteral("key unavailable"));
        if (!ciphertext.startsWith("sealed:"))
            throw InvalidDataError(QStringLiteral("not sealed"));
        // The prefix "sealed:" is 7 bytes long, so "sealed:pw" comes back as "pw".
        return ciphertext.mid(7);
    }
};

class FileSecretStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    QString Folder() const { return m_dir.filePath(QStringLiteral("settings")); }
    QString File() const { return Folder() + QStringLiteral("/secrets.json"); }
    // Must stay below m_dir: members are initialised in declaration order and the key path is
    // built from that folder. The key sits in "data", apart from the "settings" folder that the
    // tests inspect.
    std::shared_ptr<UserKeySecretProtector> m_protector
        = std::make_shared<UserKeySecretProtector>(m_dir.filePath(QStringLiteral("data/secret.key")));

    // A file that cannot be opened reads as empty, the same as an empty file.
    QByteArray Read(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Creates the parent folder first, since nothing has made "settings" when a test writes before
    // using a store. ASSERT_TRUE leaves only this helper on failure, not the test that called it.
    void Write(const QString& path, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
};

TEST_F(FileSecretStoreTest, KeepsPasswordsSealedInAPrivateFileAcrossRuns)
{
    {
        FileSecretStore store(Folder(), m_protector);
        EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
        // A null string counts as no value, so this is a removal of a key that was never there.
        store.Set(QStringLiteral("gone"), QString());
        EXPECT_FALSE(QFile::exists(File())) << "nothing to store writes nothing";
        store.Set(QStringLiteral("a"), QStringLiteral("hunter2-pässword"));
        store.Set(QStringLiteral("A"), QStringLiteral("other"));
        EXPECT_EQ(store.Get(QStringLiteral("a")), QStringLiteral("hunter2-pässword"));
        EXPECT_EQ(store.Get(QStringLiteral("A")), QStringLiteral("other")) << "keys differ by case";
    }
    const QByteArray text = Read(File());
    EXPECT_FALSE(text.contains("hunter2")) << text.constData();
    // Keys are written in code order, where "A" (65) comes before "a" (97), each on its own line
    // indented by two spaces.
    EXPECT_TRUE(text.startsWith("{\n  \"A\": \"")) << text.constData();
    EXPECT_TRUE(text.contains("\n  \"a\": \"")) << text.constData();
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".tmp")));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    FileSecretStore next(Folder(), m_protector);
    EXPECT_EQ(next.Get(QStringLiteral("a")), QStringLiteral("hunter2-pässword"));
    // Setting nullopt and calling Delete are two ways to remove an entry; using one for each key
    // covers both.
    next.Set(QStringLiteral("a"), std::nullopt);
    next.Delete(QStringLiteral("A"));
    EXPECT_EQ(FileSecretStore(Folder(), m_protector).Get(QStringLiteral("a")), std::nullopt);
    // Removing the last entry leaves an empty object rather than deleting the file; trimmed()
    // allows for a line break at the end.
    EXPECT_EQ(Read(File()).trimmed(), QByteArray("{}"));
}

TEST_F(FileSecretStoreTest, UnopenableEntriesAreDroppedButKeyTroubleKeepsThem)
{
    auto protector = std::make_shared<SwitchableProtector>();
    // Four entries: text that is not Base64, Base64 whose bytes lack the "sealed:" prefix, one
    // that opens to "pw", and a null. The null must not make the whole file count as malformed, or
    // "good" would be lost.
    Write(File(),
        QByteArray("{\"bad64\": \"%%%\", \"foreign\": \"") + QByteArray("garbage").toBase64() + "\", \"good\": \""
            + QByteArray("sealed:pw").toBase64() + "\", \"nil\": null}");
    {
        FileSecretStore store(Folder(), protector);
        // Unprotect now throws IoError instead of InvalidDataError. The caller sees nullopt either
        // way, but only the second may cost the entry its place in the file.
        protector->KeyAvailable = false;
        EXPECT_EQ(store.Get(QStringLiteral("good")), std::nullopt);
        EXPECT_TRUE(Read(File()).contains("good")) << "a key out of reach drops nothing";
        protector->KeyAvailable = true;
        EXPECT_EQ(store.Get(QStringLiteral("good")), QStringLiteral("pw"));
        // Neither Set nor Delete is called in this block, yet both bad entries must be gone from
        // the file once the store is.
        EXPECT_EQ(store.Get(QStringLiteral("bad64")), std::nullopt);
        EXPECT_EQ(store.Get(QStringLiteral("foreign")), std::nullopt);
    }
    const QByteArray text = Read(File());
    EXPECT_FALSE(text.contains("bad64"));
    EXPECT_FALSE(text.contains("foreign"));
    EXPECT_TRUE(text.contains("good"));
}

TEST_F(FileSecretStoreTest, AFileThatIsNotSecretsJsonIsMovedAsideBeforeTheFirstSave)
{
    // Broken syntax, a number as value, an array at the top, a trailing comma and a comment. One
    // fault rejects the file as a whole: in the fourth case "a" has a string value and still reads
    // as absent.
    const QByteArray cases[] = { "{not json", "{\"a\": 5}", "[\"a\"]", "{\"a\": \"x\",}", "// note\n{}" };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.constData());
        // Removes the backup left by the previous case, so the check below can only be met by this
        // round's content.
        QFile::remove(File() + QStringLiteral(".bak"));
        Write(File(), content);
        FileSecretStore store(Folder(), m_protector);
        EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
        store.Set(QStringLiteral("b"), QStringLiteral("pw"));
        EXPECT_EQ(Read(File() + QStringLiteral(".bak")), content);
        EXPECT_EQ(FileSecretStore(Folder(), m_protector).Get(QStringLiteral("b")), QStringLiteral("pw"));
    }
}

TEST_F(FileSecretStoreTest, AnUnreadableFileIsNeverOverwrittenAndIsReadAgainLater)
{
    // A folder where the file should be: reading fails with an I/O error, as root too.
    ASSERT_TRUE(QDir().mkpath(File()));
    FileSecretStore store(Folder(), m_protector);
    EXPECT_EQ(store.Get(QStringLiteral("a")), std::nullopt);
    // The call throws because it cannot save, but the value stays in the store's memory and
    // reaches the file with the later save of "c".
    EXPECT_THROW(store.Set(QStringLiteral("b"), QStringLiteral("new")), IoError);
    // The file may hold what a removal asks to remove: it fails rather than seeming done.
    EXPECT_THROW(store.Delete(QStringLiteral("a")), IoError);
    EXPECT_THROW(store.Set(QStringLiteral("a"), std::nullopt), IoError);
    EXPECT_TRUE(QFileInfo(File()).isDir()) << "the unreadable file was replaced";

    // Once readable again, the next operation reads it; what was set meanwhile is kept too.
    ASSERT_TRUE(QDir(File()).removeRecursively());
    // Seals "old" with the same protector in another folder, which gives a valid file that the
    // first store can open. The copy needs the folder at File() gone, since QFile::copy does not
    // overwrite.
    FileSecretStore writer(m_dir.filePath(QStringLiteral("elsewhere")), m_protector);
    writer.Set(QStringLiteral("a"), QStringLiteral("old"));
    ASSERT_TRUE(QFile::copy(writer.FilePath(), File()));
    EXPECT_EQ(store.Get(QStringLiteral("a")), QStringLiteral("old"));
    // This save must merge three sources: "a" from the file just read, "b" from the failed Set and
    // "c" itself. A save from memory alone would lose "a".
    store.Set(QStringLiteral("c"), QStringLiteral("third"));
    FileSecretStore reread(Folder(), m_protector);
    EXPECT_EQ(reread.Get(QStringLiteral("a")), QStringLiteral("old"));
    EXPECT_EQ(reread.Get(QStringLiteral("b")), QStringLiteral("new"));
    EXPECT_EQ(reread.Get(QStringLiteral("c")), QStringLiteral("third"));
}

TEST_F(FileSecretStoreTest, NeverWritesThroughALinkAtTheTemporaryOrTheFileName)
{
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    Write(victim, "untouched");
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // Writing through this link would change the victim, and renaming the link into place would
    // make the secrets file a link; the checks below cover both.
    ASSERT_TRUE(QFile::link(victim, File() + QStringLiteral(".tmp")));
    FileSecretStore store(Folder(), m_protector);
    store.Set(QStringLiteral("a"), QStringLiteral("pw"));
    EXPECT_EQ(Read(victim), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo(File()).isSymLink());
    EXPECT_EQ(FileSecretStore(Folder(), m_protector).Get(QStringLiteral("a")), QStringLiteral("pw"));
}

TEST(SecretStoreArguments, EmptyKeysAndMissingPartsAreRefused)
{
    EXPECT_THROW(FileSecretStore(QString(), std::make_shared<SwitchableProtector>()), ArgumentError);
    EXPECT_THROW(FileSecretStore(QStringLiteral("/tmp"), nullptr), ArgumentError);
    QTemporaryDir dir;
    FileSecretStore file(dir.path(), std::make_shared<SwitchableProtector>());
    InMemorySecretStore memory;
    // The casts give the list one element type, which the loop needs to deduce it. Only Set
    // refuses an empty key; Get finds nothing and Delete does nothing.
    for (ISecretStore* store : { static_cast<ISecretStore*>(&file), static_cast<ISecretStore*>(&memory) }) {
        EXPECT_THROW(store->Set(QString(), QStringLiteral("x")), ArgumentError);
        EXPECT_EQ(store->Get(QString()), std::nullopt);
        EXPECT_NO_THROW(store->Delete(QString()));
        store->Set(QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(store->Get(QStringLiteral("k")), QStringLiteral("v"));
        EXPECT_EQ(store->Get(QStringLiteral("K")), std::nullopt);
        // A null string removes the value, so the key reads as absent and not as an empty string.
        store->Set(QStringLiteral("k"), QString());
        EXPECT_EQ(store->Get(QStringLiteral("k")), std::nullopt);
    }
}

} // namespace
} // namespace Norvane
