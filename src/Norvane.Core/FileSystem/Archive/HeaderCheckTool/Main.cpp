// norvane-archive-check: reads the headers of the 7-Zip archive open on descriptor 3 the way
// the archive reader does, and nothing else. The program runs it before it reads such an
// archive itself and kills it when it grows or runs past its limits (ArchiveHeaderCheck):
// what the library builds from a hostile header then costs this process, not the program.
// The exit status says nothing about the archive; only a kill or a crash does.

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int g_fd = -1;
char g_block[64 * 1024];

la_ssize_t Read(struct archive*, void*, const void** buffer)
{
    *buffer = g_block;
    return ::read(g_fd, g_block, sizeof g_block);
}

la_int64_t Seek(struct archive*, void*, la_int64_t offset, int whence)
{
    return ::lseek(g_fd, offset, whence);
}

} // namespace

int main()
{
    // A header that takes the library this long is refused anyway; the program also stops
    // waiting long before.
    const rlimit cpu { 10, 12 };
    ::setrlimit(RLIMIT_CPU, &cpu);
    // An open file description of its own: the program's offset stays where it is.
    g_fd = ::open("/proc/self/fd/3", O_RDONLY | O_CLOEXEC);
    if (g_fd < 0)
        return 2;
    struct archive* a = archive_read_new();
    if (!a)
        return 2;
    archive_read_support_format_7zip(a);
    archive_read_set_callback_data(a, nullptr);
    archive_read_set_read_callback(a, &Read);
    archive_read_set_seek_callback(a, &Seek);
    if (archive_read_open1(a) == ARCHIVE_OK) {
        struct archive_entry* entry = nullptr;
        archive_read_next_header(a, &entry);
    }
    archive_read_free(a);
    return 0;
}
