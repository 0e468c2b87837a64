#include "FileSystem/ArchiveFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Norvane::Testing;

namespace {

const QString Probe = QStringLiteral(NORVANE_ARCHIVE_PROBE);
// What a hostile header may grow a process by: far less than reading it does (gigabytes).
constexpr qint64 GrowthBound = qint64(256) << 20;
// A probe past this reads a hostile header itself: it is stopped there, not left to grow by
// gigabytes. Watched from here, as an address-space limit would stop the sanitizers' start.
constexpr qint64 ProbeMemoryBound = qint64(512) << 20;

qint64 ResidentBytesOf(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

struct ProbeRun
{
    int ExitCode = -1;
    QStringList Names;
    QString Refusal;
    qint64 Growth = -1;
    QString Errors;
};

// Lists an archive in a process of its own, so that a header read in it cannot grow this
// one; with a replacement, overwrites it in place with that and lists it again (see the
// probe). With childSignalsIgnored it starts with SIGCHLD ignored, as it is when a parent
// that ignores it starts the program.
ProbeRun RunProbe(
    const QString& probe, const QString& archive, bool childSignalsIgnored = false, const QString& replacement = {})
{
    QStringList arguments { probe, archive };
    if (!replacement.isEmpty())
        arguments << replacement;
    QProcess process;
    if (childSignalsIgnored)
        process.start(QStringLiteral("env"), QStringList { QStringLiteral("--ignore-signal=CHLD") } + arguments);
    else
        process.start(probe, arguments.mid(1));
    ProbeRun run;
    if (!process.waitForStarted()) {
        run.Errors = QStringLiteral("did not start");
        return run;
    }
    // The hang guard only holds off a probe that is stuck (minutes on end).
    const QDeadlineTimer guard(std::chrono::minutes(5));
    while (!process.waitForFinished(20) && process.state() != QProcess::NotRunning) {
        const bool overgrown = ResidentBytesOf(process.processId()) > ProbeMemoryBound;
        if (overgrown || guard.hasExpired()) {
            process.kill();
            process.waitForFinished(30000);
            run.Errors = overgrown ? QStringLiteral("grew past the bound") : QStringLiteral("did not end");
            return run;
        }
    }
    run.Errors = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        run.ExitCode = process.exitCode();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("refused: "))
            run.Refusal = QString::fromUtf8(line.mid(9));
        else if (line.startsWith("growth "))
            run.Growth = line.mid(7).toLongLong();
        else if (!line.isEmpty())
            run.Names << QString::fromUtf8(line);
    }
    return run;
}

QByteArray Sound7z(const QString& scratch, FixtureFormat format = FixtureFormat::SevenZip)
{
    WriteArchive(
        scratch, format, FixtureFilter::None, { File("a.txt", "alpha"), Folder("d"), File("d/b.txt", "beta") });
    QFile file(scratch);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteProbeInput(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    if (permissions) {
        ASSERT_TRUE(file.setPermissions(permissions));
    }
}

// In the archive's order, as the library reports them.
const QStringList SoundNames { QStringLiteral("a.txt"), QStringLiteral("d/b.txt"), QStringLiteral("d/") };

void ExpectHostileRefused(const ProbeRun& run)
{
    EXPECT_EQ(run.ExitCode, 1) << run.Errors.toStdString();
    EXPECT_TRUE(run.Refusal.startsWith(QStringLiteral("Reading the archive's headers "))) << run.Refusal.toStdString();
    EXPECT_GE(run.Growth, 0);
    EXPECT_LT(run.Growth, GrowthBound);
}

// --- a 7-Zip archive as the reader opens it: bare, or behind a self-extractor's stub -------

// The stub is what a self-extractor puts before the archive.
using StubCase = NamedCase<QByteArray>;

class ArchiveHeaderCheckStub : public ::testing::TestWithParam<StubCase>
{
};

TEST_P(ArchiveHeaderCheckStub, HostileHeaderIsRefusedAndSoundArchiveLists)
{
    QTemporaryDir dir;
    const QString hostile = dir.filePath(QStringLiteral("hostile.7z"));
    WriteHostileSevenZip(hostile, GetParam().Value);
    ExpectHostileRefused(RunProbe(Probe, hostile));

    const QString sound = dir.filePath(QStringLiteral("sound.7z"));
    WriteProbeInput(sound, GetParam().Value + Sound7z(dir.filePath(QStringLiteral("plain.7z"))));
    const ProbeRun listed = RunProbe(Probe, sound);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Refusal.toStdString() << listed.Errors.toStdString();
    EXPECT_EQ(listed.Names.join(u' ').toStdString(), SoundNames.join(u' ').toStdString());
}

QByteArray StubOf(const QByteArray& start, qint64 length)
{
    return start + QByteArray(length - start.size(), '\0');
}

// The library looks for the signature behind a stub from 0x27000 to 0x60000: at its first
// offset, and at an odd one near its end.
INSTANTIATE_TEST_SUITE_P(Forms, ArchiveHeaderCheckStub,
    ::testing::Values(StubCase { "Bare", {} }, StubCase { "Mz", StubOf("MZ", 0x27000) },
        StubCase { "MzFurtherIn", StubOf("MZ", 0x5F000 + 3) },
        StubCase { "Elf", StubOf(QByteArray("\x7F") + "ELF", 0x30000) }),
    [](const ::testing::TestParamInfo<StubCase>& info) { return std::string(info.param.Name); });

// --- a 7-Zip archive behind the compression streams the reader unpacks ---------------------

struct LayerCase
{
    const char* Name;
    QByteArray Stub;
    // Innermost first.
    QList<FixtureFilter> Filters;
};

void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ArchiveHeaderCheckLayers : public ::testing::TestWithParam<LayerCase>
{
};

QByteArray Packed(const QString& scratch, QByteArray bytes, const QList<FixtureFilter>& filters)
{
    for (const FixtureFilter filter : filters) {
        WriteArchive(scratch, FixtureFormat::Raw, filter, { File("data", bytes) });
        QFile file(scratch);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        bytes = file.readAll();
    }
    return bytes;
}

// The library reads a 7-Zip archive whose header lies right behind its start header through
// a compression stream, as it reads a bare one: its header is checked all the same.
TEST_P(ArchiveHeaderCheckLayers, HostileHeaderIsRefusedAndSoundArchiveLists)
{
    QTemporaryDir dir;
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    const QString bare = dir.filePath(QStringLiteral("bare.7z"));
    WriteHostileSevenZip(bare, GetParam().Stub, true);
    QFile plain(bare);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QString hostile = dir.filePath(QStringLiteral("report.7z.z"));
    WriteProbeInput(hostile, Packed(scratch, plain.readAll(), GetParam().Filters));
    ExpectHostileRefused(RunProbe(Probe, hostile));

    const QString sound = dir.filePath(QStringLiteral("sound.7z.z"));
    WriteProbeInput(sound,
        Packed(scratch,
            GetParam().Stub + Sound7z(dir.filePath(QStringLiteral("plain.7z")), FixtureFormat::SevenZipStored),
            GetParam().Filters));
    const ProbeRun listed = RunProbe(Probe, sound);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Refusal.toStdString() << listed.Errors.toStdString();
    EXPECT_EQ(listed.Names.join(u' ').toStdString(), SoundNames.join(u' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Forms, ArchiveHeaderCheckLayers,
    ::testing::Values(LayerCase { "Gzip", {}, { FixtureFilter::Gzip } }, LayerCase { "Xz", {}, { FixtureFilter::Xz } },
        LayerCase { "Bzip2", {}, { FixtureFilter::Bzip2 } },
        LayerCase { "GzipInXz", {}, { FixtureFilter::Gzip, FixtureFilter::Xz } },
        LayerCase { "MzInGzip", StubOf("MZ", 0x27000), { FixtureFilter::Gzip } }),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.Name); });

// A pipe cannot be read again by the check: a 7-Zip archive is never read from one. A bare
// one is refused by name; behind a compression stream, only the stream is unpacked (the one
// entry the provider names after the file).
TEST(ArchiveHeaderCheckPipe, HostileHeaderFromAPipeIsNotRead)
{
    struct Case
    {
        const char* Name;
        QList<FixtureFilter> Filters;
        int ExitCode;
        QString Refusal;
    };
    const Case cases[] = {
        { "bare", {}, 1,
            QStringLiteral(
                "A 7-Zip archive is read only from a regular file, where its headers can be checked first") },
        { "gzip", { FixtureFilter::Gzip }, 0, {} },
    };
    QTemporaryDir dir;
    const QString bare = dir.filePath(QStringLiteral("bare.7z"));
    WriteHostileSevenZip(bare, {}, true);
    QFile plain(bare);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray hostile = plain.readAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString bytes = dir.filePath(QStringLiteral("bytes"));
        WriteProbeInput(bytes, Packed(dir.filePath(QStringLiteral("scratch")), hostile, c.Filters));
        const QString pipe = dir.filePath(QStringLiteral("pipe-%1.7z").arg(QLatin1String(c.Name)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // A reader held open while the probe runs: the writer opens at once, and it never
        // meets a pipe without readers (which would end it before the probe has opened).
        const int held = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0);
        QProcess writer;
        writer.start(QStringLiteral("dd"),
            { QStringLiteral("if=") + bytes, QStringLiteral("of=") + pipe, QStringLiteral("status=none") });
        // Bytes in the pipe: the writer is there, and the probe never reads an empty pipe.
        pollfd delivered { held, POLLIN, 0 };
        ASSERT_EQ(::poll(&delivered, 1, 300000), 1);
        const ProbeRun run = RunProbe(Probe, pipe);
        writer.kill();
        writer.waitForFinished(30000);
        ::close(held);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors.toStdString();
        EXPECT_EQ(run.Refusal.toStdString(), c.Refusal.toStdString());
        EXPECT_GE(run.Growth, 0);
        EXPECT_LT(run.Growth, GrowthBound);
    }
}

// A file that passed the check is not checked again while it is unchanged; writing it in
// place changes it even when its length and times are set back as they were.
TEST(ArchiveHeaderCheckMemory, ArchiveOverwrittenWithItsTimesSetBackIsCheckedAgain)
{
    QTemporaryDir dir;
    const QString hostile = dir.filePath(QStringLiteral("hostile.7z"));
    WriteHostileSevenZip(hostile);
    const QByteArray sound = Sound7z(dir.filePath(QStringLiteral("plain.7z")));
    const qint64 length = QFileInfo(hostile).size();
    ASSERT_LT(sound.size(), length);
    const QString archive = dir.filePath(QStringLiteral("report.7z"));
    // What follows an archive's headers is not read.
    WriteProbeInput(archive, sound + QByteArray(length - sound.size(), '\0'));

    const ProbeRun run = RunProbe(Probe, archive, false, hostile);
    EXPECT_EQ(run.Names.join(u' ').toStdString(), SoundNames.join(u' ').toStdString());
    ExpectHostileRefused(run);
}

// --- the installed program and its check ---------------------------------------------------

// The check as `cmake --install` places it, found from the program's own place: it lets a
// sound archive through and stops a hostile one. A check that is missing, crashes or could
// be replaced by someone else refuses both, rather than letting the program read them.
TEST(ArchiveHeaderCheckInstalled, InstalledCheckGuardsAndAMissingOrUnusableOneRefuses)
{
    QTemporaryDir dir;
    // Nested, so that nothing above the prefix can stand in for the installed check.
    const QString prefix = dir.filePath(QStringLiteral("install/prefix"));
    // The check's own part of the install: the program itself is far larger, and is not
    // what finds the check (the probe stands in for it beside where it goes).
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(NORVANE_CMAKE),
        { QStringLiteral("--install"), QStringLiteral(NORVANE_BUILD_DIR), QStringLiteral("--prefix"), prefix,
            QStringLiteral("--component"), QStringLiteral("archive_check") });
    ASSERT_TRUE(install.waitForFinished(300000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const QString check = prefix + QStringLiteral("/libexec/norvane/norvane-archive-check");
    ASSERT_TRUE(QFileInfo(check).isExecutable()) << install.readAll().toStdString();
    const QString probe = prefix + QStringLiteral("/bin/norvane_archive_probe");
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    ASSERT_TRUE(QFile::copy(Probe, probe));

    const QString sound = dir.filePath(QStringLiteral("sound.7z"));
    WriteProbeInput(sound, Sound7z(dir.filePath(QStringLiteral("plain.7z"))));
    const QString hostile = dir.filePath(QStringLiteral("hostile.7z"));
    WriteHostileSevenZip(hostile);

    const ProbeRun listed = RunProbe(probe, sound);
    EXPECT_EQ(listed.ExitCode, 0) << listed.Refusal.toStdString() << listed.Errors.toStdString();
    EXPECT_EQ(listed.Names.join(u' ').toStdString(), SoundNames.join(u' ').toStdString());
    ExpectHostileRefused(RunProbe(probe, hostile));

    const QString unavailable = QStringLiteral("A 7-Zip archive is not opened without the check of its headers, and "
                                               "the helper program that checks them (norvane-archive-check) is "
                                               "missing or unusable");
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    struct Case
    {
        const char* Name;
        QByteArray Check; // empty: none at all
        QFile::Permissions Permissions;
        bool ChildSignalsIgnored;
        QString Refusal;
    };
    const Case cases[] = {
        // Started by a parent that ignores SIGCHLD, the crashed check is reaped before the
        // program can learn how it ended.
        { "crashes, SIGCHLD ignored", "#!/bin/sh\nkill -SEGV $$\n", executable, true,
            QStringLiteral("How the check of the archive's headers ended could not be learned; the archive is not "
                           "opened unchecked") },
        { "crashes", "#!/bin/sh\nkill -SEGV $$\n", executable, false,
            QStringLiteral("Reading the archive's headers stopped abnormally; it may be damaged or hostile.") },
        { "cannot run", "#!/bin/sh\nexit 127\n", executable, false, unavailable },
        { "writable by others", "#!/bin/sh\nexit 0\n", executable | QFile::WriteOther, false, unavailable },
        { "missing", {}, {}, false, unavailable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(check);
        if (!c.Check.isEmpty())
            WriteProbeInput(check, c.Check, c.Permissions);
        for (const QString& archive : { sound, hostile }) {
            const ProbeRun run = RunProbe(probe, archive, c.ChildSignalsIgnored);
            EXPECT_EQ(run.ExitCode, 1) << archive.toStdString() << run.Errors.toStdString();
            EXPECT_EQ(run.Refusal.toStdString(), c.Refusal.toStdString());
            EXPECT_LT(run.Growth, GrowthBound);
        }
    }
}

} // namespace
