#pragma once

#include <QString>

namespace Norvane {

// The answer of the password prompt.
struct PasswordPromptResult
{
    QString Password;
    bool Save = false;
    bool operator==(const PasswordPromptResult&) const = default;
};

} // namespace Norvane
