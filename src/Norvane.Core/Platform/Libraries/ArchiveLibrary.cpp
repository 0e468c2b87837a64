// The functions of a library the program opens at first use (Platform/LazyLibrary.h); each
// forwards to the library's own.
// libarchive: reading archives and writing ZIP.
#include <archive.h>
#include <archive_entry.h>

#include "Norvane.Core/Platform/LazyLibrary.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Gives the forwarders below one shared LazyLibrary, so libarchive is opened once and a failed
// opening is the same for all of them. Calling this function opens nothing yet; that is left to
// Resolve. Being a function rather than a global object, it also works when a forwarder is called
// while another file's static objects are still being built.
Norvane::Platform::LazyLibrary& ArchiveLibrary()
{
    // Built at the first call, and the language guarantees that threads arriving together still
    // build only one. The number in the name must fit the headers included above: the addresses
    // found are cast to the types declared there, and nothing checks at run time that the library
    // agrees.
    static Norvane::Platform::LazyLibrary library("libarchive.so.13");
    return library;
}

} // namespace

// Each entry defines a C function under libarchive's own name, so callers include the usual
// headers and call it as ever. The parameters must match the header's declaration, since the
// pointer type is taken from there. Parentheses keep each list together as one macro argument, and
// () means none. On the first call of archive_entry_set_mtime, its static pointer is filled by
// Resolve("archive_entry_set_mtime"); later calls go straight through it. If Resolve throws, the
// pointer stays unset and the next call asks again, so callers can get NotSupportedError from what
// looks like a plain C function.
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_bzlib_version, (), ())
NORVANE_FORWARD(ArchiveLibrary(), mode_t, archive_entry_filetype, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), void, archive_entry_free, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_entry_hardlink, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_entry_hardlink_utf8, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), time_t, archive_entry_mtime, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_entry_mtime_is_set, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), long int, archive_entry_mtime_nsec, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), struct archive_entry*, archive_entry_new, (), ())
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_entry_pathname, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_entry_pathname_utf8, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(
    ArchiveLibrary(), void, archive_entry_set_filetype, (struct archive_entry * a0, unsigned int a1), (a0, a1))
NORVANE_FORWARD(
    ArchiveLibrary(), void, archive_entry_set_mtime, (struct archive_entry * a0, time_t a1, long int a2), (a0, a1, a2))
NORVANE_FORWARD(
    ArchiveLibrary(), void, archive_entry_set_pathname_utf8, (struct archive_entry * a0, const char* a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), void, archive_entry_set_perm, (struct archive_entry * a0, mode_t a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), la_int64_t, archive_entry_size, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_entry_size_is_set, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_entry_sparse_count, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_entry_symlink, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_entry_symlink_utf8, (struct archive_entry * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_error_string, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), la_int64_t, archive_filter_bytes, (struct archive * a0, int a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_filter_code, (struct archive * a0, int a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_filter_count, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_format, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_liblz4_version, (), ())
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_liblzma_version, (), ())
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_libzstd_version, (), ())
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_append_filter, (struct archive * a0, int a1), (a0, a1))
NORVANE_FORWARD(
    ArchiveLibrary(), la_ssize_t, archive_read_data, (struct archive * a0, void* a1, size_t a2), (a0, a1, a2))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_free, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), struct archive*, archive_read_new, (), ())
NORVANE_FORWARD(
    ArchiveLibrary(), int, archive_read_next_header, (struct archive * a0, struct archive_entry** a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_open1, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_set_callback_data, (struct archive * a0, void* a1), (a0, a1))
NORVANE_FORWARD(
    ArchiveLibrary(), int, archive_read_set_read_callback, (struct archive * a0, archive_read_callback(*a1)), (a0, a1))
NORVANE_FORWARD(
    ArchiveLibrary(), int, archive_read_set_seek_callback, (struct archive * a0, archive_seek_callback(*a1)), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_7zip, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_ar, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_cab, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_cpio, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_iso9660, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_lha, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_rar, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_rar5, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_raw, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_tar, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_read_support_format_zip, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_close, (struct archive * a0), (a0))
NORVANE_FORWARD(
    ArchiveLibrary(), la_ssize_t, archive_write_data, (struct archive * a0, const void* a1, size_t a2), (a0, a1, a2))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_finish_entry, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_free, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_header, (struct archive * a0, struct archive_entry* a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), struct archive*, archive_write_new, (), ())
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_open_fd, (struct archive * a0, int a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_set_bytes_in_last_block, (struct archive * a0, int a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_set_bytes_per_block, (struct archive * a0, int a1), (a0, a1))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_set_format_option,
    (struct archive * a0, const char* a1, const char* a2, const char* a3), (a0, a1, a2, a3))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_set_format_zip, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), int, archive_write_zip_set_compression_deflate, (struct archive * a0), (a0))
NORVANE_FORWARD(ArchiveLibrary(), const char*, archive_zlib_version, (), ())

// The message is formatted here and handed over as text.
extern "C" void archive_set_error(struct archive* archive, int number, const char* format, ...)
{
    // Written by hand because a variable argument list cannot be passed on by the forwarding
    // macro. The type comes from the header and is itself variadic, so the calls below follow the
    // calling convention the library expects. The name in the macro only supplies type and text;
    // the address comes from the library, so this does not call itself.
    const auto loaded = NORVANE_LOADED(ArchiveLibrary(), archive_set_error);
    // vsnprintf needs a real format, so a null one is handed on as it is and the library decides
    // what it means.
    if (!format) {
        loaded(archive, number, nullptr);
        return;
    }
    // A longer message is cut to 1023 characters plus the closing zero; vsnprintf never writes
    // beyond the size it is given.
    char message[1024];
    va_list arguments;
    // Names the last fixed parameter, after which the variable ones begin; each va_start needs its
    // va_end in the same function.
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    // The finished text goes in as an argument, not as the format, because it may hold percent
    // signs of its own. With the format "Cannot read %s" and the name "50%d.zip" the message is
    // "Cannot read 50%d.zip"; used as a format, it would make the library look for an integer that
    // was never passed.
    loaded(archive, number, "%s", message);
}
