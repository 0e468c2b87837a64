#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace Norvane {

// Where the settings folder lies. Portable use (a file ".portable" in the program folder)
// keeps everything in "config" beside the executable; otherwise the folder
// "NorvaneVarnock" in the user's config home ($XDG_CONFIG_HOME, else ~/.config), with
// "config" beside the executable as the fallback when there is no config home. Resolving
// never creates the settings folder itself.
class ConfigPaths
{
public:
    // What resolution looks at; FromProcess() is the running program. Tests pass their own.
    struct Environment
    {
        QString ProgramDirectory;
        std::function<QString(const char* name)> Variable;

        static Environment FromProcess();
    };

    static bool IsPortableMarkerPresent();
    static bool IsPortableMarkerPresent(const Environment& environment);

    // `portable`, when given, replaces the marker test.
    static QString ResolveDirectory(std::optional<bool> portable = std::nullopt);
    static QString ResolveDirectory(const Environment& environment, std::optional<bool> portable = std::nullopt);

    // The user's config home, created when missing; empty when it cannot be determined or
    // made.
    static QString UserConfigHome(const Environment& environment);

    // The folder of the running executable.
    static QString ProgramDirectory();
};

} // namespace Norvane
