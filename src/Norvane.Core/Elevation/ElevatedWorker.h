#pragma once

#include "Norvane.Core/Elevation/RootFileOps.h"
#include "Norvane.Core/Elevation/WorkerProtocol.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

struct stat;

namespace Norvane {

// The whole body of the elevated process: a root file server for absolute local paths that
// answers requests from the socket of the program that started it, until told to stop. It
// never runs a shell and keeps no state between requests.
class ElevatedWorker
{
public:
    // Reads the one-time token from standard input, then serves `socketPath`. The result is
    // the process exit code, 0 or 1.
    static int Run(const QString& socketPath);
    // Serves `socketPath`: connects within 15 s, checks that the socket belongs to
    // `serverUid`, opens the conversation with `token`, then answers until "exit", null or
    // the end of input (0); connection failures give 1. A "cancel" line stops the request
    // in progress and is never answered itself.
    static int Serve(const QString& socketPath, const QByteArray& token, uid_t serverUid);
    // One request other than "exit". A delete or copy calls `checkpoint` between entries and
    // blocks; when it throws OperationCanceledError the reply says Canceled.
    static WorkerResponse Handle(const WorkerRequest& request, const WorkerCheckpoint& checkpoint = {});
    static WorkerEntry ToEntry(const QString& name, const struct stat& info);
    // The value when it is a non-empty absolute path; else ArgumentError "Missing path.".
    static QString Required(const std::optional<QString>& value);
    // The user the worker serves: PKEXEC_UID or SUDO_UID when the launcher set them, else
    // the real user id (a worker started directly serves its own user).
    static uid_t LaunchingUid();
};

} // namespace Norvane
