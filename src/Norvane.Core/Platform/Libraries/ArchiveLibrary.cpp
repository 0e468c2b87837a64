// The functions of a library the program opens at first use (Platform/LazyLibrary.h); each
// forwards to the library's own.
// libarchive: reading archives and writing ZIP.
#include <archive.h>
#include <archive_entry.h>

#include "Norvane.Core/Platform/LazyLibrary.h"

#include <cstdarg>
#include <cstdio>

namespace {

Norvane::Platform::LazyLibrary& ArchiveLibrary()
{
    static Norvane::Platform::LazyLibrary library("libarchive.so.13");
    return library;
}

} // namespace

extern "C" const char* archive_bzlib_version()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_bzlib_version)();
}

extern "C" mode_t archive_entry_filetype(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_filetype)(a0);
}

extern "C" void archive_entry_free(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_free)(a0);
}

extern "C" time_t archive_entry_mtime(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_mtime)(a0);
}

extern "C" int archive_entry_mtime_is_set(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_mtime_is_set)(a0);
}

extern "C" long int archive_entry_mtime_nsec(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_mtime_nsec)(a0);
}

extern "C" struct archive_entry* archive_entry_new()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_new)();
}

extern "C" const char* archive_entry_pathname(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_pathname)(a0);
}

extern "C" const char* archive_entry_pathname_utf8(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_pathname_utf8)(a0);
}

extern "C" void archive_entry_set_filetype(struct archive_entry* a0, unsigned int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_set_filetype)(a0, a1);
}

extern "C" void archive_entry_set_mtime(struct archive_entry* a0, time_t a1, long int a2)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_set_mtime)(a0, a1, a2);
}

extern "C" void archive_entry_set_pathname_utf8(struct archive_entry* a0, const char* a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_set_pathname_utf8)(a0, a1);
}

extern "C" void archive_entry_set_perm(struct archive_entry* a0, mode_t a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_set_perm)(a0, a1);
}

extern "C" la_int64_t archive_entry_size(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_size)(a0);
}

extern "C" int archive_entry_size_is_set(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_size_is_set)(a0);
}

extern "C" int archive_entry_sparse_count(struct archive_entry* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_entry_sparse_count)(a0);
}

extern "C" const char* archive_error_string(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_error_string)(a0);
}

extern "C" la_int64_t archive_filter_bytes(struct archive* a0, int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_filter_bytes)(a0, a1);
}

extern "C" int archive_filter_code(struct archive* a0, int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_filter_code)(a0, a1);
}

extern "C" int archive_filter_count(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_filter_count)(a0);
}

extern "C" int archive_format(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_format)(a0);
}

extern "C" const char* archive_liblz4_version()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_liblz4_version)();
}

extern "C" const char* archive_liblzma_version()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_liblzma_version)();
}

extern "C" const char* archive_libzstd_version()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_libzstd_version)();
}

extern "C" int archive_read_append_filter(struct archive* a0, int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_append_filter)(a0, a1);
}

extern "C" la_ssize_t archive_read_data(struct archive* a0, void* a1, size_t a2)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_data)(a0, a1, a2);
}

extern "C" int archive_read_free(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_free)(a0);
}

extern "C" struct archive* archive_read_new()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_new)();
}

extern "C" int archive_read_next_header(struct archive* a0, struct archive_entry** a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_next_header)(a0, a1);
}

extern "C" int archive_read_open1(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_open1)(a0);
}

extern "C" int archive_read_set_callback_data(struct archive* a0, void* a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_set_callback_data)(a0, a1);
}

extern "C" int archive_read_set_read_callback(struct archive* a0, archive_read_callback(*a1))
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_set_read_callback)(a0, a1);
}

extern "C" int archive_read_set_seek_callback(struct archive* a0, archive_seek_callback(*a1))
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_set_seek_callback)(a0, a1);
}

extern "C" int archive_read_support_format_7zip(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_7zip)(a0);
}

extern "C" int archive_read_support_format_ar(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_ar)(a0);
}

extern "C" int archive_read_support_format_cab(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_cab)(a0);
}

extern "C" int archive_read_support_format_cpio(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_cpio)(a0);
}

extern "C" int archive_read_support_format_iso9660(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_iso9660)(a0);
}

extern "C" int archive_read_support_format_lha(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_lha)(a0);
}

extern "C" int archive_read_support_format_rar(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_rar)(a0);
}

extern "C" int archive_read_support_format_rar5(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_rar5)(a0);
}

extern "C" int archive_read_support_format_raw(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_raw)(a0);
}

extern "C" int archive_read_support_format_tar(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_tar)(a0);
}

extern "C" int archive_read_support_format_zip(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_read_support_format_zip)(a0);
}

extern "C" int archive_write_close(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_close)(a0);
}

extern "C" la_ssize_t archive_write_data(struct archive* a0, const void* a1, size_t a2)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_data)(a0, a1, a2);
}

extern "C" int archive_write_finish_entry(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_finish_entry)(a0);
}

extern "C" int archive_write_free(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_free)(a0);
}

extern "C" int archive_write_header(struct archive* a0, struct archive_entry* a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_header)(a0, a1);
}

extern "C" struct archive* archive_write_new()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_new)();
}

extern "C" int archive_write_open_fd(struct archive* a0, int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_open_fd)(a0, a1);
}

extern "C" int archive_write_set_bytes_in_last_block(struct archive* a0, int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_set_bytes_in_last_block)(a0, a1);
}

extern "C" int archive_write_set_bytes_per_block(struct archive* a0, int a1)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_set_bytes_per_block)(a0, a1);
}

extern "C" int archive_write_set_format_option(struct archive* a0, const char* a1, const char* a2, const char* a3)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_set_format_option)(a0, a1, a2, a3);
}

extern "C" int archive_write_set_format_zip(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_set_format_zip)(a0);
}

extern "C" int archive_write_zip_set_compression_deflate(struct archive* a0)
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_write_zip_set_compression_deflate)(a0);
}

extern "C" const char* archive_zlib_version()
{
    return NORVANE_LOADED(ArchiveLibrary(), archive_zlib_version)();
}

// The message is formatted here and handed over as text.
extern "C" void archive_set_error(struct archive* archive, int number, const char* format, ...)
{
    const auto loaded = NORVANE_LOADED(ArchiveLibrary(), archive_set_error);
    if (!format) {
        loaded(archive, number, nullptr);
        return;
    }
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    loaded(archive, number, "%s", message);
}
