#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

// One request of the program to its elevated worker.
struct WorkerRequest
{
    QString Op;
    std::optional<QString> Path;
    std::optional<QString> Target;
    bool Recursive = false;
    bool Overwrite = false;
    // "copy" only: the permission bits a new target gets (the worker keeps only 0777 of
    // them); none gives it the source's. A replaced target keeps its own.
    std::optional<qint64> Mode = std::nullopt;
    bool operator==(const WorkerRequest&) const = default;
};

struct WorkerEntry
{
    QString Name;
    bool Dir = false;
    qint64 Size = 0;
    // UTC, 100 ns ticks since 0001-01-01.
    qint64 ModifiedTicks = 0;
    bool Hidden = false;
    // A symbolic link: Dir, Size and ModifiedTicks are those of what it leads to (its own
    // when it dangles); LinkTarget is the link's text and LinkOwner the user who owns it.
    bool Link = false;
    QString LinkTarget = {};
    qint64 LinkOwner = 0;
    bool operator==(const WorkerEntry&) const = default;
};

// An item of a listed folder that the worker could not describe, and why.
struct WorkerUnlisted
{
    QString Name;
    QString Reason;
    bool operator==(const WorkerUnlisted&) const = default;
};

struct WorkerResponse
{
    bool Ok = false;
    std::optional<QString> Error;
    std::optional<QList<WorkerEntry>> Entries;
    // The request stopped at a "cancel" line; what it had done stays done.
    bool Canceled = false;
    // Of a "list": the items left out of Entries.
    QList<WorkerUnlisted> Unlisted = {};
    // Of a "resolve": the path with its links resolved.
    std::optional<QString> Path = std::nullopt;
    bool operator==(const WorkerResponse&) const = default;
};

// The one JSON mapping both ends share: every member written in declaration order, nulls
// included; on reading keys match exactly, unknown keys are ignored, missing ones take the
// default and a value of the wrong type is a FormatError.
namespace WorkerJsonContext {
// One line without its line end.
QByteArray Serialize(const WorkerRequest& request);
QByteArray Serialize(const WorkerResponse& response);
// None when the line is the JSON literal null.
std::optional<WorkerRequest> DeserializeRequest(const QByteArray& line);
std::optional<WorkerResponse> DeserializeResponse(const QByteArray& line);
} // namespace WorkerJsonContext

// Longest line either side accepts, so a confused or hostile peer cannot make the other
// side buffer without end. A request holds two paths; a reply may list a large folder.
inline constexpr qsizetype MaxWorkerRequestLineBytes = 256 * 1024;
inline constexpr qsizetype MaxWorkerResponseLineBytes = 256 * 1024 * 1024;

} // namespace Norvane
