/*
 * Checks how a private per-user folder is chosen, created and verified. The fixture points both
 * environment variables that steer the choice into one temporary folder, and a test then overrides
 * the runtime variable or plants something in the way before asking for a folder. Requests go to
 * the runtime folder if that is usable and otherwise to a folder under the temporary one whose
 * name carries the user id. Whatever already exists there is accepted only as a real folder of the
 * same user with no access for others, and otherwise refused with the reason.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane::Platform {
namespace {

// Sets or unsets one variable for a scope and puts the former state back at its end. The optional
// keeps an unset variable apart from one that is set but empty. Overrides of the same variable can
// be nested, since each restores what it found.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char* name, const std::optional<QString>& value)
        : m_name(name)
        , m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~EnvironmentOverride()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the callers pass string
    // literals.
    const char* m_name;
    std::optional<QByteArray> m_old;
};

mode_t ModeOf(const QString& path)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a link in place of the folder would show its own mode and
    // not that of its target.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode;
}

// XDG_RUNTIME_DIR and TMPDIR both point into one throw-away folder.
class PrivateRuntimeDirTests : public ::testing::Test
{
protected:
    QString Xdg() const { return m_root.filePath("xdg"); }
    QString Tmp() const { return m_root.filePath("tmp"); }
    // For user id 1000 the last part is "NorvaneVarnock-1000".
    QString TmpParent() const { return Tmp() + QStringLiteral("/NorvaneVarnock-%1").arg(::geteuid()); }

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(Xdg()));
        ASSERT_TRUE(QDir().mkpath(Tmp()));
        // The mode mkpath leaves depends on the umask. Without an exact 0700 the runtime folder
        // could itself count as unusable.
        ASSERT_EQ(::chmod(QFile::encodeName(Xdg()).constData(), 0700), 0);
    }

    // Has to stay before the two overrides: their initialisers ask it for paths, and in reverse
    // order they restore the environment before the folder is deleted.
    QTemporaryDir m_root;
    EnvironmentOverride m_tmpdir { "TMPDIR", m_root.filePath("tmp") };
    EnvironmentOverride m_xdg { "XDG_RUNTIME_DIR", m_root.filePath("xdg") };
};

TEST_F(PrivateRuntimeDirTests, CreatesOwnerOnlyFolderUnderRuntimeDir)
{
    const QString folder = PrivateRuntimeDir("staging");
    EXPECT_EQ(folder, Xdg() + "/NorvaneVarnock/staging");
    // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may be set
    // either.
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
    EXPECT_EQ(ModeOf(Xdg() + "/NorvaneVarnock") & 07777, 0700u);
    // A second request finds the same folder and accepts it.
    EXPECT_EQ(PrivateRuntimeDir("staging"), folder);
    EXPECT_EQ(PrivateRuntimeDir("sockets"), Xdg() + "/NorvaneVarnock/sockets");
}

TEST_F(PrivateRuntimeDirTests, FallsBackToTempFolderWhenRuntimeDirIsUnusable)
{
    const QString openXdg = m_root.filePath("open-xdg");
    ASSERT_TRUE(QDir().mkpath(openXdg));
    ASSERT_EQ(::chmod(QFile::encodeName(openXdg).constData(), 0777), 0);
    const QString linkXdg = m_root.filePath("link-xdg");
    // The target is the good runtime folder, so the link itself is the only reason to reject this
    // path.
    ASSERT_TRUE(QFile::link(Xdg(), linkXdg));

    const std::vector<std::optional<QString>> unusable {
        std::nullopt,
        QString(),
        QStringLiteral("relative/run"),
        m_root.filePath("missing"),
        openXdg,
        linkXdg,
    };
    for (const auto& xdg : unusable) {
        SCOPED_TRACE(xdg.value_or("<unset>").toStdString());
        // Ends with each round and brings back the fixture's value. The first round creates the
        // fallback folder; the later ones find it and have to accept it.
        EnvironmentOverride override("XDG_RUNTIME_DIR", xdg);
        const QString folder = PrivateRuntimeDir("copies");
        EXPECT_EQ(folder, TmpParent() + "/copies");
        EXPECT_EQ(ModeOf(TmpParent()) & 07777, 0700u);
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
    }
}

TEST_F(PrivateRuntimeDirTests, RefusesPlantedOrOpenFolders)
{
    EnvironmentOverride noXdg("XDG_RUNTIME_DIR", std::nullopt);
    const QString elsewhere = m_root.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Owned by this user with mode 0700, the target would pass each check itself, so a refusal can
    // only come from the link.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);

    struct Case
    {
        const char* What;
        std::function<void()> Plant;
        const char* Reason;
    };
    // mkdir applies the umask and chmod does not. With umask 022, asking mkdir for 0770 would give
    // 0750.
    const auto mkdirMode = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const std::vector<Case> cases {
        { "parent is a link", [&] { ASSERT_TRUE(QFile::link(elsewhere, TmpParent())); }, "is a symbolic link" },
        { "parent is a file",
            [&] {
                QFile f(TmpParent());
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            },
            "is not a folder" },
        { "parent open to group", [&] { mkdirMode(TmpParent(), 0770); }, "open to other users (mode 0770)" },
        { "parent open to others", [&] { mkdirMode(TmpParent(), 0705); }, "open to other users (mode 0705)" },
        { "purpose folder is a link",
            [&] {
                mkdirMode(TmpParent(), 0700);
                ASSERT_TRUE(QFile::link(elsewhere, TmpParent() + "/copies"));
            },
            "is a symbolic link" },
        { "purpose folder open",
            [&] {
                mkdirMode(TmpParent(), 0700);
                mkdirMode(TmpParent() + "/copies", 0755);
            },
            "open to other users" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        c.Plant();
        try {
            PrivateRuntimeDir("copies");
            ADD_FAILURE() << "expected a refusal";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Reason))) << e.Message().toStdString();
        }
        // Nothing was created through the planted link.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        // A case can leave a link or file, which QFile::remove takes, or a folder, which needs the
        // recursive call. The link goes first so that the recursive removal does not enter its
        // target, and the next case starts with nothing in place.
        QFile::remove(TmpParent() + "/copies");
        QDir(TmpParent() + "/copies").removeRecursively();
        QFile::remove(TmpParent());
        QDir(TmpParent()).removeRecursively();
    }
}

TEST_F(PrivateRuntimeDirTests, RefusesFolderOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    EnvironmentOverride noXdg("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(::mkdir(QFile::encodeName(TmpParent()).constData(), 0700), 0);
    // The mode stays 0700, so the owner is the only thing wrong with the folder.
    ASSERT_EQ(::chown(QFile::encodeName(TmpParent()).constData(), 65534, 65534), 0);
    try {
        PrivateRuntimeDir("copies");
        FAIL() << "expected a refusal";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("belongs to another user"))) << e.Message().toStdString();
    }
}

TEST_F(PrivateRuntimeDirTests, RefusesPurposesThatAreNotPlainNames)
{
    for (const QString& purpose :
        { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("../x") }) {
        SCOPED_TRACE(purpose.toStdString());
        EXPECT_THROW(PrivateRuntimeDir(purpose), ArgumentError);
    }
    // Joined without a check, "../x" would resolve from the NorvaneVarnock folder to this path.
    EXPECT_FALSE(QFileInfo::exists(Xdg() + "/x"));
}

} // namespace
} // namespace Norvane::Platform
