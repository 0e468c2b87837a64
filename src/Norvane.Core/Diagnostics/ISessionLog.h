#pragma once

#include <QString>

namespace Norvane {

// The connection session log: one line per connection event. Categories: "connect",
// "trust", "error". Messages never hold a secret. Write never throws.
class ISessionLog
{
public:
    virtual ~ISessionLog() = default;
    virtual void Write(const QString& category, const QString& message) = 0;
};

} // namespace Norvane
