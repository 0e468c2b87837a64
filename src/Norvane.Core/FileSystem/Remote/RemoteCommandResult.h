#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace Norvane {

// Receives one line of a remote command's standard output, without its line break, in
// order, on the thread that runs the command. A slow receiver slows the command's reading
// down; nothing is dropped.
using RemoteLineSink = std::function<void(const QString& line)>;

// How a remote command ended, so that a caller can tell a failure from an empty result
// (grep prints nothing both when nothing matches and when the file cannot be read).
struct RemoteCommandResult
{
    // The exit status the server reported; none when the command ended without one
    // (killed by a signal, or the server sent none).
    std::optional<int> ExitStatus;
    // The signal that ended the command, such as "KILL"; none otherwise.
    std::optional<QString> ExitSignal;
    // The end of the command's standard error, decoded as UTF-8 (bounded: the last 64 KiB).
    QString StandardError;
    // The number of standard-output lines handed to the sink.
    qint64 LineCount = 0;

    bool Succeeded() const { return ExitStatus == 0 && !ExitSignal; }

    bool operator==(const RemoteCommandResult&) const = default;
};

} // namespace Norvane
