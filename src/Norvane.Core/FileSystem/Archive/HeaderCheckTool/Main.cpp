// norvane-archive-check [FILTER...]: reads the headers of the 7-Zip archive open on
// descriptor 3 the way the archive reader does, and nothing else: through the compression
// filters the reader unpacks (the library's codes, outermost first), since the library
// reads a 7-Zip archive behind them too. The program runs it before it reads such an
// archive itself and kills it when it grows or runs past its limits (ArchiveHeaderCheck):
// what the library builds from a hostile header then costs this process, not the program.
// It ends with 0 whatever it made of the archive; only a kill or a crash speaks of the
// archive, and any other status means it could not do its work.

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

int main(int argc, char** argv)
{
    // Processor time, not the clock: a sound archive's headers take a fraction of a second
    // of it however slow the disk is, a hostile one is stopped here (SIGXCPU). The program
    // only waits out a helper that hangs. A stopped helper leaves no core file behind.
    const rlimit cpu { 4, 5 };
    const rlimit core { 0, 0 };
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0)
        return 2;
    // An open file description of its own: the program's offset stays where it is.
    g_fd = ::open("/proc/self/fd/3", O_RDONLY | O_CLOEXEC);
    if (g_fd < 0)
        return 2;
    struct archive* a = archive_read_new();
    if (!a)
        return 2;
    archive_read_support_format_7zip(a);
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        errno = 0;
        const long filter = std::strtol(argv[i], &end, 10);
        if (errno != 0 || end == argv[i] || *end != '\0' || filter <= 0 || filter > INT_MAX
            || archive_read_append_filter(a, int(filter)) != ARCHIVE_OK) {
            archive_read_free(a);
            return 2;
        }
    }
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
