#include "Norvane.Core/Platform/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern char** environ;

namespace Norvane::Platform {

namespace {

constexpr const char* AddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address of no known kind: the library refuses it at once, without launching anything.
constexpr const char* NoBus = "disabled:";

std::atomic<bool>& SetByUs()
{
    static std::atomic<bool> set { false };
    return set;
}

bool UserBusSocketExists()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    const QByteArray path = QByteArray(runtime) + "/bus";
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

void KeepSessionBusFromLaunching()
{
    const char* address = std::getenv(AddressVariable);
    if ((address && *address) || UserBusSocketExists())
        return;
    if (::setenv(AddressVariable, NoBus, 1) == 0)
        SetByUs() = true;
}

std::vector<QByteArray> ChildEnvironment()
{
    // Only while the value is still the one set here.
    const QByteArray ours = QByteArray(AddressVariable) + '=' + NoBus;
    const bool drop = SetByUs();
    std::vector<QByteArray> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (drop && ours == *entry)
            continue;
        out.emplace_back(*entry);
    }
    return out;
}

} // namespace Norvane::Platform
