#pragma once

#include <QString>

namespace Norvane {

class ShellQuoting
{
public:
    // The text in single quotes, each quote inside written as '\'' (close, escaped quote,
    // reopen). Safe only where a POSIX shell parses it: callers check the login shell first.
    static QString SingleQuote(const QString& argument);
};

} // namespace Norvane
