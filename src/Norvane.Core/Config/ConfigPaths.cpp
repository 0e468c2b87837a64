#include "Norvane.Core/Config/ConfigPaths.h"

#include <QDir>
#include <QFileInfo>

namespace Norvane {

ConfigPaths::Environment ConfigPaths::Environment::FromProcess()
{
    return { ConfigPaths::ProgramDirectory(), [](const char* name) { return qEnvironmentVariable(name); } };
}

QString ConfigPaths::ProgramDirectory()
{
    // The application's own answer on this platform, read without it: the settings and the
    // language files are found on a thread of their own while the application is being made.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

bool ConfigPaths::IsPortableMarkerPresent()
{
    return IsPortableMarkerPresent(Environment::FromProcess());
}

bool ConfigPaths::IsPortableMarkerPresent(const Environment& environment)
{
    // Only a file counts; a folder of that name does not.
    return QFileInfo(QDir(environment.ProgramDirectory).filePath(QStringLiteral(".portable"))).isFile();
}

QString ConfigPaths::ResolveDirectory(std::optional<bool> portable)
{
    return ResolveDirectory(Environment::FromProcess(), portable);
}

QString ConfigPaths::UserConfigHome(const Environment& environment)
{
    // Relative values are ignored, as the base directory rules require.
    QString home = environment.Variable("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home)) {
        const QString userHome = environment.Variable("HOME");
        if (userHome.isEmpty() || QDir::isRelativePath(userHome))
            return {};
        home = QDir(userHome).filePath(QStringLiteral(".config"));
    }
    home = QDir::cleanPath(home);
    if (!QDir().mkpath(home))
        return {};
    return home;
}

QString ConfigPaths::ResolveDirectory(const Environment& environment, std::optional<bool> portable)
{
    const bool isPortable = portable.has_value() ? *portable : IsPortableMarkerPresent(environment);
    if (!isPortable) {
        const QString home = UserConfigHome(environment);
        if (!home.isEmpty())
            return QDir(home).filePath(QStringLiteral("NorvaneVarnock"));
    }
    return QDir(environment.ProgramDirectory).filePath(QStringLiteral("config"));
}

} // namespace Norvane
