#pragma once

#include <QString>

#include <cstdint>

namespace Norvane {

// Why a session that another client saved is not imported.
enum class ImportSkipReason : std::int32_t {
    NoHost = 0,
    UnknownProtocol = 1,
    UnusableHost = 2, // not a host name or an address (a path, a user, blanks, …)
    UnusableUser = 3, // a control or format character in the user name
    Unreadable = 4, // the session's own file could not be read
};

// A session found in another client's settings and left out, with its name as the
// manager would have shown it.
struct SkippedSession
{
    QString Name;
    ImportSkipReason Reason = ImportSkipReason::NoHost;

    bool operator==(const SkippedSession&) const = default;
};

} // namespace Norvane
