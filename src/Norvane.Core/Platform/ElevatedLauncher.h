#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace Norvane::Platform {

// A started process of our own executable. Destroying it neither waits for nor stops the
// process; a process still running then is reaped in the background when it ends.
class ElevatedProcess
{
public:
    explicit ElevatedProcess(pid_t pid)
        : m_pid(pid)
    {
    }
    ~ElevatedProcess();
    ElevatedProcess(const ElevatedProcess&) = delete;
    ElevatedProcess& operator=(const ElevatedProcess&) = delete;

    // The exit code once the process has ended (a signal counts as 128 + its number).
    std::optional<int> TryExitCode();
    int WaitForExit();

private:
    pid_t m_pid;
    std::optional<int> m_exitCode;
};

// Starts the program's own executable with administrator rights: through pkexec (the
// desktop's authentication prompt), through `sudo -n` (tests, no prompt) or directly
// (tests, same user). Always an argument list, never a shell.
class IElevatedLauncher
{
public:
    virtual ~IElevatedLauncher() = default;
    // The own executable is known and the elevation tool is there.
    virtual bool IsSupported() const = 0;
    // The user the started process runs as, which a connecting worker must be.
    virtual uid_t ElevatedUid() const = 0;
    // Starts it with `arguments`; `input` is written to its standard input, which is then
    // closed. Failures to start throw.
    virtual std::unique_ptr<ElevatedProcess> Start(const QStringList& arguments, const QByteArray& input) = 0;
    // The exit codes that mean the user dismissed the prompt.
    virtual bool IsDeclined(int exitCode) const = 0;
};

enum class ElevationMethod { Pkexec, SudoNonInteractive, Direct };

class CommandElevatedLauncher final : public IElevatedLauncher
{
public:
    // `executable` empty: the running program's own executable; `tool` empty: pkexec or
    // sudo from PATH.
    explicit CommandElevatedLauncher(
        ElevationMethod method = ElevationMethod::Pkexec, QString executable = {}, QString tool = {});
    bool IsSupported() const override;
    uid_t ElevatedUid() const override;
    std::unique_ptr<ElevatedProcess> Start(const QStringList& arguments, const QByteArray& input) override;
    bool IsDeclined(int exitCode) const override;

    // pkexec's code for a dismissed prompt.
    static constexpr int PkexecDeclined = 126;

private:
    ElevationMethod m_method;
    QString m_executable;
    QString m_tool;
};

// The absolute path of the running executable, or empty when it cannot be told.
QString OwnExecutablePath();

} // namespace Norvane::Platform
