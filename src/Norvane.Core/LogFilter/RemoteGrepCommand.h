#pragma once

#include "Norvane.Core/LogFilter/LineMatchOptions.h"
#include "Norvane.Core/LogFilter/MatchedLine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Norvane {

// The command line that lets an SSH server filter a log itself ("LC_ALL=C grep -n -h …" or
// "LC_ALL=C awk …", each piped to "head -n <limit>") and the reading of its output lines.
class RemoteGrepCommand
{
public:
    static constexpr int DefaultLineLimit = 1'000'000;

    // None when the options cannot run on the server. Throws ArgumentError "serverPath"
    // for an empty path.
    static std::optional<QString> TryBuild(const LineMatchOptions& options, const QString& serverPath, int lineLimit);
    static QString BuildGrep(const LineMatchOptions& options, const QStringList& patterns, const QString& serverPath);
    static QString BuildAwkAnd(const LineMatchOptions& options, const QStringList& patterns, const QString& serverPath);
    static QString AwkString(const QString& text);
    // "12:text" is match 12, "7-text" context line 7, "--" nothing, anything else a match
    // numbered 0 holding the whole line. ByteOffset is always -1.
    static std::optional<MatchedLine> ParseOutputLine(const QString& line);
};

} // namespace Norvane
