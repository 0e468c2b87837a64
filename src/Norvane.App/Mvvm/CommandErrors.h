#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace Norvane::detail {

// The text a command reports for a failure of its action; none for a cancellation, which
// is its own outcome and never shown as a failure.
std::optional<QString> FailureMessage(std::exception_ptr error);

} // namespace Norvane::detail
