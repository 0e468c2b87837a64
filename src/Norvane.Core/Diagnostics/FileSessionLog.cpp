/*
 * Appends log lines to a file that is opened and closed again within each write, so no descriptor
 * is held between calls. The constructor only works out the paths; making the folder, rotating and
 * appending happen in Write under one mutex, so lines from several threads do not mix.
 */
#include "Norvane.Core/Diagnostics/FileSessionLog.h"

#include "Norvane.Core/Errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace Norvane {

namespace {
constexpr qint64 kRotateAbove = 1048576;
}

FileSessionLog::FileSessionLog(const QString& directory)
{
    if (directory.isEmpty())
        throw ArgumentError(QStringLiteral("directory"));
    m_folder = QDir(directory).filePath(QStringLiteral("logs"));
    m_filePath = QDir(m_folder).filePath(QStringLiteral("session.log"));
}

void FileSessionLog::Write(const QString& category, const QString& message)
{
    const QString time = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray line = (time + QStringLiteral(" [") + category + QStringLiteral("] ") + message).toUtf8() + "\r\n";
    const QByteArray path = QFile::encodeName(m_filePath);

    std::lock_guard lock(m_mutex);
    // Every failure below loses this one line and nothing else: logging never stops a connection.
    if (!QDir().mkpath(m_folder))
        return;
    struct stat info
    {
    };
    // The size is checked before the append: a file of exactly 1048576 bytes still takes this line
    // and moves on the next call. The rename replaces an earlier ".1", so one old file is kept.
    if (::stat(path.constData(), &info) == 0 && info.st_size > kRotateAbove)
        ::rename(path.constData(), (path + ".1").constData());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    qsizetype written = 0;
    // write may take fewer bytes than asked, so the loop goes on from the first unwritten byte.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}

} // namespace Norvane
