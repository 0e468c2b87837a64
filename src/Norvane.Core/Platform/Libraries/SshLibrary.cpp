// The functions of a library the program opens at first use (Platform/LazyLibrary.h); each
// forwards to the library's own.
// libssh: SFTP and commands over SSH.
#include <libssh/libssh.h>

#include "Norvane.Core/Platform/LazyLibrary.h"

namespace {

Norvane::Platform::LazyLibrary& SshLibrary()
{
    static Norvane::Platform::LazyLibrary library("libssh.so.4");
    return library;
}

} // namespace

extern "C" int ssh_channel_close(ssh_channel a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_close)(a0);
}

extern "C" void ssh_channel_free(ssh_channel a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_free)(a0);
}

extern "C" int ssh_channel_get_exit_status(ssh_channel a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_get_exit_status)(a0);
}

extern "C" int ssh_channel_is_closed(ssh_channel a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_is_closed)(a0);
}

extern "C" int ssh_channel_is_eof(ssh_channel a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_is_eof)(a0);
}

extern "C" ssh_channel ssh_channel_new(ssh_session a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_new)(a0);
}

extern "C" int ssh_channel_open_session(ssh_channel a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_open_session)(a0);
}

extern "C" int ssh_channel_read_nonblocking(ssh_channel a0, void* a1, uint32_t a2, int a3)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_read_nonblocking)(a0, a1, a2, a3);
}

extern "C" int ssh_channel_read_timeout(ssh_channel a0, void* a1, uint32_t a2, int a3, int a4)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_read_timeout)(a0, a1, a2, a3, a4);
}

extern "C" int ssh_channel_request_exec(ssh_channel a0, const char* a1)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_request_exec)(a0, a1);
}

extern "C" int ssh_channel_request_send_signal(ssh_channel a0, const char* a1)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_request_send_signal)(a0, a1);
}

extern "C" int ssh_channel_request_subsystem(ssh_channel a0, const char* a1)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_request_subsystem)(a0, a1);
}

extern "C" int ssh_channel_write(ssh_channel a0, const void* a1, uint32_t a2)
{
    return NORVANE_LOADED(SshLibrary(), ssh_channel_write)(a0, a1, a2);
}

extern "C" void ssh_clean_pubkey_hash(unsigned char** a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_clean_pubkey_hash)(a0);
}

extern "C" int ssh_connect(ssh_session a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_connect)(a0);
}

extern "C" void ssh_disconnect(ssh_session a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_disconnect)(a0);
}

extern "C" void ssh_free(ssh_session a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_free)(a0);
}

extern "C" const char* ssh_get_error(void* a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_get_error)(a0);
}

extern "C" int ssh_get_publickey_hash(const ssh_key a0, enum ssh_publickey_hash_type a1, unsigned char** a2, size_t* a3)
{
    return NORVANE_LOADED(SshLibrary(), ssh_get_publickey_hash)(a0, a1, a2, a3);
}

extern "C" int ssh_get_server_publickey(ssh_session a0, ssh_key* a1)
{
    return NORVANE_LOADED(SshLibrary(), ssh_get_server_publickey)(a0, a1);
}

extern "C" int ssh_is_connected(ssh_session a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_is_connected)(a0);
}

extern "C" void ssh_key_free(ssh_key a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_key_free)(a0);
}

extern "C" enum ssh_keytypes_e ssh_key_type(const ssh_key a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_key_type)(a0);
}

extern "C" const char* ssh_key_type_to_char(enum ssh_keytypes_e a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_key_type_to_char)(a0);
}

extern "C" ssh_session ssh_new()
{
    return NORVANE_LOADED(SshLibrary(), ssh_new)();
}

extern "C" int ssh_options_set(ssh_session a0, enum ssh_options_e a1, const void* a2)
{
    return NORVANE_LOADED(SshLibrary(), ssh_options_set)(a0, a1, a2);
}

extern "C" int ssh_pki_import_privkey_file(const char* a0, const char* a1, ssh_auth_callback a2, void* a3, ssh_key* a4)
{
    return NORVANE_LOADED(SshLibrary(), ssh_pki_import_privkey_file)(a0, a1, a2, a3, a4);
}

extern "C" int ssh_userauth_kbdint(ssh_session a0, const char* a1, const char* a2)
{
    return NORVANE_LOADED(SshLibrary(), ssh_userauth_kbdint)(a0, a1, a2);
}

extern "C" int ssh_userauth_kbdint_getnprompts(ssh_session a0)
{
    return NORVANE_LOADED(SshLibrary(), ssh_userauth_kbdint_getnprompts)(a0);
}

extern "C" int ssh_userauth_kbdint_setanswer(ssh_session a0, unsigned int a1, const char* a2)
{
    return NORVANE_LOADED(SshLibrary(), ssh_userauth_kbdint_setanswer)(a0, a1, a2);
}

extern "C" int ssh_userauth_password(ssh_session a0, const char* a1, const char* a2)
{
    return NORVANE_LOADED(SshLibrary(), ssh_userauth_password)(a0, a1, a2);
}

extern "C" int ssh_userauth_publickey(ssh_session a0, const char* a1, const ssh_key a2)
{
    return NORVANE_LOADED(SshLibrary(), ssh_userauth_publickey)(a0, a1, a2);
}
