// The functions of a library the program opens at first use (Platform/LazyLibrary.h); each
// forwards to the library's own.
// libssh: SFTP and commands over SSH.
#include <libssh/libssh.h>

#include "Norvane.Core/Platform/LazyLibrary.h"

namespace {

// Holds the single LazyLibrary for libssh, shared by all the forwards below. It is built inside
// the function at the first call, so a run that calls none of them does not construct it.
Norvane::Platform::LazyLibrary& SshLibrary()
{
    // The 4 belongs to libssh's binary interface. Change it only together with the headers,
    // because the parameter types and enum values below are taken from them.
    static Norvane::Platform::LazyLibrary library("libssh.so.4");
    return library;
}

} // namespace

// The lines keep libssh's own rules, and nothing is added on the way: return codes, error texts
// and ownership reach the caller as the library gives them. What one function allocates goes back
// through its partner, such as ssh_new with ssh_free, or ssh_get_publickey_hash with
// ssh_clean_pubkey_hash, which takes the address of the pointer so that it can clear it.
// ssh_get_error has a void* because libssh accepts more than one kind of object there. The list
// includes the request for a channel subsystem but none of libssh's sftp_ functions; using one of
// those would need a line of its own. A new line must repeat the header's types, including the
// enum keyword where the name needs it.
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_close, (ssh_channel a0), (a0))
NORVANE_FORWARD(SshLibrary(), void, ssh_channel_free, (ssh_channel a0), (a0))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_get_exit_status, (ssh_channel a0), (a0))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_is_closed, (ssh_channel a0), (a0))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_is_eof, (ssh_channel a0), (a0))
NORVANE_FORWARD(SshLibrary(), ssh_channel, ssh_channel_new, (ssh_session a0), (a0))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_open_session, (ssh_channel a0), (a0))
NORVANE_FORWARD(
    SshLibrary(), int, ssh_channel_read_nonblocking, (ssh_channel a0, void* a1, uint32_t a2, int a3), (a0, a1, a2, a3))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_read_timeout, (ssh_channel a0, void* a1, uint32_t a2, int a3, int a4),
    (a0, a1, a2, a3, a4))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_request_exec, (ssh_channel a0, const char* a1), (a0, a1))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_request_send_signal, (ssh_channel a0, const char* a1), (a0, a1))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_request_subsystem, (ssh_channel a0, const char* a1), (a0, a1))
NORVANE_FORWARD(SshLibrary(), int, ssh_channel_write, (ssh_channel a0, const void* a1, uint32_t a2), (a0, a1, a2))
NORVANE_FORWARD(SshLibrary(), void, ssh_clean_pubkey_hash, (unsigned char** a0), (a0))
NORVANE_FORWARD(SshLibrary(), int, ssh_connect, (ssh_session a0), (a0))
NORVANE_FORWARD(SshLibrary(), void, ssh_disconnect, (ssh_session a0), (a0))
NORVANE_FORWARD(SshLibrary(), void, ssh_free, (ssh_session a0), (a0))
NORVANE_FORWARD(SshLibrary(), const char*, ssh_get_error, (void* a0), (a0))
NORVANE_FORWARD(SshLibrary(), int, ssh_get_publickey_hash,
    (const ssh_key a0, enum ssh_publickey_hash_type a1, unsigned char** a2, size_t* a3), (a0, a1, a2, a3))
NORVANE_FORWARD(SshLibrary(), int, ssh_get_server_publickey, (ssh_session a0, ssh_key* a1), (a0, a1))
NORVANE_FORWARD(SshLibrary(), int, ssh_is_connected, (ssh_session a0), (a0))
NORVANE_FORWARD(SshLibrary(), void, ssh_key_free, (ssh_key a0), (a0))
NORVANE_FORWARD(SshLibrary(), enum ssh_keytypes_e, ssh_key_type, (const ssh_key a0), (a0))
NORVANE_FORWARD(SshLibrary(), const char*, ssh_key_type_to_char, (enum ssh_keytypes_e a0), (a0))
NORVANE_FORWARD(SshLibrary(), ssh_session, ssh_new, (), ())
NORVANE_FORWARD(
    SshLibrary(), int, ssh_options_set, (ssh_session a0, enum ssh_options_e a1, const void* a2), (a0, a1, a2))
NORVANE_FORWARD(SshLibrary(), int, ssh_pki_import_privkey_file,
    (const char* a0, const char* a1, ssh_auth_callback a2, void* a3, ssh_key* a4), (a0, a1, a2, a3, a4))
NORVANE_FORWARD(SshLibrary(), int, ssh_userauth_kbdint, (ssh_session a0, const char* a1, const char* a2), (a0, a1, a2))
NORVANE_FORWARD(SshLibrary(), int, ssh_userauth_kbdint_getnprompts, (ssh_session a0), (a0))
NORVANE_FORWARD(
    SshLibrary(), int, ssh_userauth_kbdint_setanswer, (ssh_session a0, unsigned int a1, const char* a2), (a0, a1, a2))
NORVANE_FORWARD(
    SshLibrary(), int, ssh_userauth_password, (ssh_session a0, const char* a1, const char* a2), (a0, a1, a2))
NORVANE_FORWARD(
    SshLibrary(), int, ssh_userauth_publickey, (ssh_session a0, const char* a1, const ssh_key a2), (a0, a1, a2))
