#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace Norvane::Tests {

// Points HOME and XDG_CONFIG_HOME at test folders for the life of the object, so that code
// which resolves the user's folders never reaches the real home folder.
class ScopedUserFolders
{
public:
    ScopedUserFolders(const QString& home, const QString& configHome)
        : m_home(qgetenv("HOME"))
        , m_config(qgetenv("XDG_CONFIG_HOME"))
        , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    }
    ~ScopedUserFolders()
    {
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

private:
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig;
};

} // namespace Norvane::Tests
