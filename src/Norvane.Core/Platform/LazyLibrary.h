#pragma once

#include <mutex>
#include <string>

// The program starts without the network, SSH, archive and crypto libraries: with what they
// pull in they are some forty more shared objects, and mapping them before main took about
// as long as building the window. Each is opened the first time one of its functions is
// called (Libraries/*.cpp define those functions and forward to the library's own), so a
// start that never connects or opens an archive never loads them.

namespace Norvane::Platform {

class LazyLibrary
{
public:
    // `fileName` is the library's versioned name (its soname), so the opened library has the
    // interface the program was built against.
    explicit LazyLibrary(const char* fileName);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of the library's function `name`, opening the library at the first call.
    // Throws NotSupportedError, naming the library, when it cannot be opened or lacks the
    // function: the feature that needs it fails, the program goes on.
    void* Resolve(const char* name);

private:
    const char* m_fileName;
    std::once_flag m_opened;
    void* m_handle = nullptr;
    std::string m_failure;
};

} // namespace Norvane::Platform

// The library's own function `name`, looked up once; `name` is the function being defined,
// whose declaration in the library's header gives the type.
#define NORVANE_LOADED(library, name)                                                                                  \
    ([]() -> decltype(&::name) {                                                                                       \
        static const auto loaded = reinterpret_cast<decltype(&::name)>((library).Resolve(#name));                      \
        return loaded;                                                                                                 \
    }())

// Defines the library's function `name` (as its header declares it) to call the library's own.
#define NORVANE_FORWARD(library, result, name, parameters, arguments)                                                  \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        return NORVANE_LOADED(library, name) arguments;                                                                \
    }
