#pragma once

// A temporary folder that stands in for both the home folder and XDG_CONFIG_HOME while the
// object lives, so that the settings file is <Path>/NorvaneVarnock/config.json and nothing
// reaches the real home folder.
#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class ScopedSettingsHome
{
public:
    ScopedSettingsHome()
        : m_environment { { "HOME", m_dir.path() }, { "XDG_CONFIG_HOME", m_dir.path() } }
    {
    }

    bool IsValid() const { return m_dir.isValid(); }
    QString Path() const { return m_dir.path(); }

    // Writes a file below the folder, making the folders above it.
    void Write(const QString& relative, const QByteArray& content) const
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

    void WriteSettings(const QByteArray& json) const { Write(QStringLiteral("NorvaneVarnock/config.json"), json); }

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};
