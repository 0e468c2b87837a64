/*
 * Feeds file entries through libarchive's ZIP writer into a temporary file and renames that file
 * as the last step. The constructor opens the writer, AddFile may then run any number of times,
 * and Commit ends the sequence; both refuse once m_archive is null. Cleanup sits in Discard, which
 * goes by m_archive, m_fd and m_temp to see what is still held, so running it repeatedly does no
 * harm.
 */
#include "Norvane.Core/FileSystem/Archive/ZipWriter.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ScopedUtf8Locale.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace Norvane {

ZipWriter::ZipWriter(const QString& osPath)
    : m_path(osPath)
{
    m_fd = Platform::CreateUniqueTemporary(osPath, 0600, m_temp);
    m_archive = archive_write_new();
    // The destructor does not run when a constructor throws, so both failure paths here call
    // Discard themselves.
    if (!m_archive) {
        Discard();
        throw IoError(QStringLiteral("Out of memory"));
    }
    const ScopedUtf8Locale utf8;
    if (archive_write_set_format_zip(m_archive) != ARCHIVE_OK
        || archive_write_zip_set_compression_deflate(m_archive) != ARCHIVE_OK
        || archive_write_set_format_option(m_archive, "zip", "compression-level", "6") != ARCHIVE_OK
        || archive_write_set_format_option(m_archive, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK
        || archive_write_set_bytes_per_block(m_archive, 64 * 1024) != ARCHIVE_OK
        || archive_write_set_bytes_in_last_block(m_archive, 1) != ARCHIVE_OK
        || archive_write_open_fd(m_archive, m_fd) != ARCHIVE_OK) {
        // Copied before Discard, because the library's error string belongs to the archive object
        // that Discard frees.
        const QString message = QString::fromUtf8(archive_error_string(m_archive));
        Discard();
        throw IoError(
            QStringLiteral("Could not start the ZIP file '%1': %2").arg(QFileInfo(osPath).fileName(), message));
    }
}

ZipWriter::~ZipWriter()
{
    Discard();
}

// The writer is freed before the descriptor is closed: freeing an unclosed writer also closes the
// archive, which can still write to that descriptor. An empty m_temp means there is no temporary
// name left to remove.
void ZipWriter::Discard() noexcept
{
    if (m_archive) {
        const ScopedUtf8Locale utf8;
        archive_write_free(m_archive);
        m_archive = nullptr;
    }
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temp.isEmpty())
        ::unlink(Platform::EncodePath(std::exchange(m_temp, QString())).constData());
}

void ZipWriter::Fail(const QString& what) const
{
    const char* message = m_archive ? archive_error_string(m_archive) : nullptr;
    throw IoError(QStringLiteral("%1: %2").arg(what, message ? QString::fromUtf8(message) : QStringLiteral("failed")));
}

void ZipWriter::AddFile(
    const QString& name, ReadStream& content, std::optional<std::time_t> modified, char* buffer, qint64 bufferSize)
{
    if (!m_archive)
        throw InvalidOperationError(QStringLiteral("The ZIP file is closed."));
    const ScopedUtf8Locale utf8;
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
        archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_mtime(entry.get(), modified.value_or(std::time(nullptr)), 0);
    // The size stays unset: the entry holds what the stream gives, even when the file has
    // changed since it was listed, and the writer records the real size after the data.
    if (archive_write_header(m_archive, entry.get()) < ARCHIVE_WARN)
        Fail(QStringLiteral("Could not add '%1' to the ZIP file").arg(name));
    for (;;) {
        const qint64 n = content.Read(buffer, bufferSize);
        if (n <= 0)
            break;
        if (archive_write_data(m_archive, buffer, static_cast<size_t>(n)) < 0)
            Fail(QStringLiteral("Could not write '%1' into the ZIP file").arg(name));
    }
    if (archive_write_finish_entry(m_archive) < ARCHIVE_WARN)
        Fail(QStringLiteral("Could not finish '%1' in the ZIP file").arg(name));
}

void ZipWriter::Finish()
{
    int rc;
    {
        const ScopedUtf8Locale utf8;
        rc = archive_write_close(m_archive);
    }
    // The writer is freed only after its error text has been read. When this throws, m_archive is
    // still set and Commit's handler frees it through Discard.
    if (rc != ARCHIVE_OK)
        throw IoError(QStringLiteral("Could not complete the ZIP file '%1': %2")
                          .arg(QFileInfo(m_path).fileName(), QString::fromUtf8(archive_error_string(m_archive))));
    archive_write_free(std::exchange(m_archive, nullptr));
}

bool ZipWriter::Commit(mode_t mode, bool replace)
{
    if (!m_archive)
        throw InvalidOperationError(QStringLiteral("The ZIP file is closed."));
    try {
        Finish();
        // The mask keeps just the nine permission bits: 04755 becomes 0755. Syncing comes before
        // the rename, so the target's name is not given to data that has yet to reach the disk.
        if (::fchmod(m_fd, mode & 0777) != 0 || ::fsync(m_fd) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_path));
        // m_fd is cleared before the close is tried, so a failing close is not followed by a
        // second one in Discard.
        Platform::CloseOrThrow(std::exchange(m_fd, -1), m_path);
        // A link at the target's name is replaced itself, never written through.
        const bool placed = replace
            ? ::rename(Platform::EncodePath(m_temp).constData(), Platform::EncodePath(m_path).constData()) == 0
            : Platform::TryRenameNoReplace(m_temp, m_path, false);
        if (replace && !placed)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_path));
        // Once renamed, the temporary name is no longer ours to unlink. If the target was occupied
        // and `replace` is false, m_temp stays set and Discard deletes the finished archive.
        if (placed)
            m_temp.clear();
        Discard();
        return placed;
    } catch (...) {
        Discard();
        throw;
    }
}

} // namespace Norvane
