#pragma once

// Small helpers for tests that build real files in a temporary folder.
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Norvane::Testing {

inline void WriteBytes(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A temporary folder and a local provider, with paths named relative to the folder.
class LocalFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Local(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    VfsPath At(const QString& relative) const { return VfsPath::FromLocal(Local(relative)); }
    VfsPath Root() const { return VfsPath::FromLocal(m_dir.path()); }
    void MakeDir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(Local(relative))); }

    QTemporaryDir m_dir;
    LocalFileSystemProvider m_provider;
};

} // namespace Norvane::Testing
