// The functions of a library the program opens at first use (Platform/LazyLibrary.h); each
// forwards to the library's own.
// libcurl: FTP, FTPS and WebDAV.
#include <curl/curl.h>

#include "Norvane.Core/Platform/LazyLibrary.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Holds the single LazyLibrary for libcurl. Both the macro forwards and the two handwritten
// functions at the end go through it, so they resolve their names in the same loaded library.
Norvane::Platform::LazyLibrary& CurlLibrary()
{
    // The 4 is libcurl's binary interface number, not its release number; it has to fit the
    // headers this file is compiled with.
    static Norvane::Platform::LazyLibrary library("libcurl.so.4");
    return library;
}

} // namespace

// These forwards suit functions with a fixed parameter list. curl_easy_setopt and
// curl_easy_getinfo take a variable argument, which a macro line cannot pass on, so they are
// written out below.
NORVANE_FORWARD(CurlLibrary(), void, curl_easy_cleanup, (CURL * a0), (a0))
NORVANE_FORWARD(CurlLibrary(), CURL*, curl_easy_init, (), ())
NORVANE_FORWARD(CurlLibrary(), CURLcode, curl_easy_pause, (CURL * a0, int a1), (a0, a1))
NORVANE_FORWARD(CurlLibrary(), void, curl_easy_reset, (CURL * a0), (a0))
NORVANE_FORWARD(CurlLibrary(), const char*, curl_easy_strerror, (CURLcode a0), (a0))
NORVANE_FORWARD(CurlLibrary(), CURLcode, curl_global_init, (long int a0), (a0))
NORVANE_FORWARD(CurlLibrary(), CURLMcode, curl_multi_add_handle, (CURLM * a0, CURL* a1), (a0, a1))
NORVANE_FORWARD(CurlLibrary(), CURLMcode, curl_multi_cleanup, (CURLM * a0), (a0))
NORVANE_FORWARD(CurlLibrary(), CURLMsg*, curl_multi_info_read, (CURLM * a0, int* a1), (a0, a1))
NORVANE_FORWARD(CurlLibrary(), CURLM*, curl_multi_init, (), ())
NORVANE_FORWARD(CurlLibrary(), CURLMcode, curl_multi_perform, (CURLM * a0, int* a1), (a0, a1))
NORVANE_FORWARD(CurlLibrary(), CURLMcode, curl_multi_poll,
    (CURLM * a0, struct curl_waitfd* a1, unsigned int a2, int a3, int* a4), (a0, a1, a2, a3, a4))
NORVANE_FORWARD(CurlLibrary(), CURLMcode, curl_multi_remove_handle, (CURLM * a0, CURL* a1), (a0, a1))
NORVANE_FORWARD(CurlLibrary(), CURLMcode, curl_multi_wakeup, (CURLM * a0), (a0))
NORVANE_FORWARD(
    CurlLibrary(), struct curl_slist*, curl_slist_append, (struct curl_slist * a0, const char* a1), (a0, a1))
NORVANE_FORWARD(CurlLibrary(), void, curl_slist_free_all, (struct curl_slist * a0), (a0))

// The value's type follows from the option's number, as the library itself reads it.
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    const auto loaded = NORVANE_LOADED(CurlLibrary(), curl_easy_setopt);
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // libcurl numbers its options in blocks of 10000 by value type, and the tests climb through
    // the blocks, so their order matters. CURLOPT_URL is 10002: not below 10000, but below 20000,
    // so its value is read as a pointer. A plain number must arrive as a long; passing an int here
    // is undefined, because va_arg reads the type named in the branch.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = loaded(curl, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = loaded(curl, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = loaded(curl, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = loaded(curl, option, va_arg(arguments, curl_off_t));
    else
        result = loaded(curl, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

// Every piece of information is answered through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    const auto loaded = NORVANE_LOADED(CurlLibrary(), curl_easy_getinfo);
    va_list arguments;
    va_start(arguments, info);
    // One void* serves for a long*, a char** and the rest, since the address is merely handed on
    // and the library decides what to write there. It must therefore point to the type that `info`
    // asks for.
    void* answer = va_arg(arguments, void*);
    va_end(arguments);
    return loaded(curl, info, answer);
}
