#pragma once

#include <QString>
#include <QStringList>

namespace Norvane::Platform {

// Starts a program from an argument list (never a shell string) in the given folder and does
// not wait for it. The child is re-parented at once (no zombie is left to reap) and inherits
// no descriptor of ours beyond 0, 1 and 2: open connections, sockets and files stay ours even
// though Qt and libraries open some without close-on-exec. A program that is not found or
// cannot be started throws IoError with the reason. Arguments go as the exact bytes that
// EncodePath gives (a file name that is not UTF-8 stays the same name); one holding U+0000
// throws ArgumentError.
void StartDetached(const QString& program, const QStringList& arguments, const QString& workingFolder);

} // namespace Norvane::Platform
