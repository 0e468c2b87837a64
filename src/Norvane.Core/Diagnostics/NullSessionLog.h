#pragma once

#include "Norvane.Core/Diagnostics/ISessionLog.h"

#include <memory>

namespace Norvane {

// Writes nothing; the log of services that were given none.
class NullSessionLog final : public ISessionLog
{
public:
    void Write(const QString&, const QString&) override { }
    static std::shared_ptr<NullSessionLog> Instance();
};

} // namespace Norvane
