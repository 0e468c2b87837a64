#pragma once

// A test over a temporary folder on the real local provider, with short ways to name, write and
// read its files by relative path.
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace Norvane::Testing {

class LocalTreeTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();

    QString P(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    VfsPath V(const QString& relative) const { return VfsPath::FromLocal(P(relative)); }

    void Write(const QString& relative, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(P(relative)).path());
        QFile file(P(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray Read(const QString& relative) const
    {
        QFile file(P(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

} // namespace Norvane::Testing
