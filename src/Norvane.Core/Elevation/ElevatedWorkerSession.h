#pragma once

#include "Norvane.Core/Elevation/IElevatedSession.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Norvane {

struct WorkerRequest;
struct WorkerResponse;

namespace Platform {
class ElevatedProcess;
class IElevatedLauncher;
class LineSocket;
} // namespace Platform

// The program's side of the elevated worker. One gate serialises the start, every whole
// request-and-reply exchange and the disposal, so replies pair with requests by order.
// A cancelled request is followed by a "cancel" line: the worker stops between two entries
// and answers, and the session goes on. A request that times out, or a cancel the worker
// does not answer in time, drops the connection: the late reply would otherwise be read as
// the answer to the next request. The next Start then launches a new worker.
class ElevatedWorkerSession final : public IElevatedSession
{
public:
    ElevatedWorkerSession();
    // `replyTimeoutMs`: how long "list" and "stat" may take before the session is dropped.
    explicit ElevatedWorkerSession(std::shared_ptr<Platform::IElevatedLauncher> launcher, int connectTimeoutMs = 120000,
        int replyTimeoutMs = 120000);
    // Tells a connected worker to exit; the process is neither waited for nor stopped.
    ~ElevatedWorkerSession() override;

    bool IsSupported() const override;
    bool IsConnected() const override;
    bool Start() override;
    QFuture<bool> StartAsync() override;
    QList<ElevatedEntry> List(const QString& path, CancellationToken token = {}) override;
    ElevatedListing ListAll(const QString& path, CancellationToken token = {}) override;
    std::optional<ElevatedEntry> Stat(const QString& path, CancellationToken token = {}) override;
    using IElevatedSession::Copy;
    void Copy(const QString& source, const QString& target, bool overwrite, std::optional<quint32> newFileMode,
        CancellationToken token = {}) override;
    void Delete(const QString& path, bool recursive, CancellationToken token = {}) override;
    void CreateDirectory(const QString& path, CancellationToken token = {}) override;
    void Rename(const QString& source, const QString& target, CancellationToken token = {}) override;
    QString ResolveFolder(const QString& path, CancellationToken token = {}) override;

    // Closes the connection now (disposal): sends "exit", and every later use fails.
    void Dispose();

    static QList<ElevatedEntry> ToEntries(const WorkerResponse& response);

private:
    WorkerResponse Send(const WorkerRequest& request, int timeoutMs, const CancellationToken& token);
    std::unique_lock<std::timed_mutex> EnterGate(const CancellationToken& token);
    void DropConnection();

    std::timed_mutex m_gate;
    std::shared_ptr<Platform::IElevatedLauncher> m_launcher;
    std::unique_ptr<Platform::LineSocket> m_socket;
    std::unique_ptr<Platform::ElevatedProcess> m_process;
    std::atomic<bool> m_connected { false };
    bool m_disposed = false;
    int m_connectTimeoutMs;
    int m_replyTimeoutMs;
};

} // namespace Norvane
