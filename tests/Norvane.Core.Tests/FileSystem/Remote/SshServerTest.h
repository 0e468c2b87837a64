#pragma once

// A test on the loopback sshd: a known-hosts store in a temporary settings folder, an SFTP
// provider on it, and a folder of the test's own in the test user's home, owned by that user
// and removed afterwards. Skips (or fails, see NORVANE_REQUIRE_SSH_SERVER) without the server.
#include "FileSystem/Remote/SshTestServer.h"

#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace Norvane::Testing {

class SshServerTest : public ::testing::Test
{
protected:
    // The folder is "<home>/<folderPrefix><random id>".
    explicit SshServerTest(QString folderPrefix)
        : m_folderPrefix(std::move(folderPrefix))
    {
    }

    // A derived SetUp calls this first and returns when IsSkipped() or HasFatalFailure().
    void SetUp() override
    {
        m_server = FindSshTestServer();
        NORVANE_REQUIRE_SSH_SERVER(m_server);
        ASSERT_TRUE(m_settings.isValid());
        m_store = std::make_shared<FileKnownHostsStore>(m_settings.path());
        m_provider = std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(m_store));
        m_folder = m_server->Home + QLatin1Char('/') + m_folderPrefix + QUuid::createUuid().toString(QUuid::Id128);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        Own(m_folder);
    }

    void TearDown() override
    {
        if (m_provider)
            m_provider->Dispose();
        if (m_server)
            QDir(m_folder).removeRecursively();
    }

    // As root, hands a file made here to the test user, as if the user had made it.
    void Own(const QString& path) const
    {
        if (getuid() == 0) {
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), m_server->Uid, m_server->Gid), 0);
        }
    }

    std::optional<SshTestServer> m_server;
    QTemporaryDir m_settings;
    std::shared_ptr<FileKnownHostsStore> m_store;
    std::shared_ptr<RemoteFileSystemProvider> m_provider;
    // The test's folder, as a path on the server and on this machine alike.
    QString m_folder;

private:
    QString m_folderPrefix;
};

} // namespace Norvane::Testing
