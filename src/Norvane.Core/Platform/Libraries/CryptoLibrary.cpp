// The functions of a library the program opens at first use (Platform/LazyLibrary.h); each
// forwards to the library's own.
// OpenSSL: digests, the secret store's cipher, random bytes and the checks of server certificates.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Norvane.Core/Platform/LazyLibrary.h"

namespace {

// Gives the one LazyLibrary object behind nearly all the forwards below. As a function-local
// static it is built when the first of them is called, whatever the order in which source files
// initialise, and C++ guarantees that threads calling at the same moment still build it once.
Norvane::Platform::LazyLibrary& CryptoLibrary()
{
    // The name carries the major version. The signatures below were compiled from the OpenSSL
    // headers, so this number and the headers must move together: a library of another major
    // version may lay out or declare these functions differently.
    static Norvane::Platform::LazyLibrary library("libcrypto.so.3");
    return library;
}

// Separate from CryptoLibrary because the TLS half of OpenSSL is a library of its own. Just one
// forward below uses it, SSL_CTX_set_cert_verify_callback; the X509 functions live in libcrypto
// although they serve the same certificate check.
Norvane::Platform::LazyLibrary& SslLibrary()
{
    // Keep this at the same major version as libcrypto above. The X509_STORE_CTX that libssl hands
    // to the verify callback is then read by functions taken from libcrypto, so both must agree on
    // what it looks like.
    static Norvane::Platform::LazyLibrary library("libssl.so.3");
    return library;
}

} // namespace

// Each line names the library, the return type, the function, its parameters and the arguments to
// pass on. The two lists stand in parentheses so that their commas do not split them into further
// macro arguments. Types must match the header exactly, and the names a0, a1 and so on must appear
// in the same order in both lists. Some entries are there because OpenSSL's macros expand to them:
// OPENSSL_free, for example, becomes CRYPTO_free with a file name and a line number, hence its
// three parameters.
NORVANE_FORWARD(CryptoLibrary(), long int, BIO_ctrl, (BIO * a0, int a1, long int a2, void* a3), (a0, a1, a2, a3))
NORVANE_FORWARD(CryptoLibrary(), int, BIO_free, (BIO * a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), BIO*, BIO_new, (const BIO_METHOD* a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), const BIO_METHOD*, BIO_s_mem, (), ())
NORVANE_FORWARD(CryptoLibrary(), void, CRYPTO_free, (void* a0, const char* a1, int a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, CRYPTO_memcmp, (const void* a0, const void* a1, size_t a2), (a0, a1, a2))
NORVANE_FORWARD(
    CryptoLibrary(), int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * a0, int a1, int a2, void* a3), (a0, a1, a2, a3))
NORVANE_FORWARD(CryptoLibrary(), void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (), ())
NORVANE_FORWARD(
    CryptoLibrary(), int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * a0, unsigned char* a1, int* a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, EVP_DecryptInit_ex,
    (EVP_CIPHER_CTX * a0, const EVP_CIPHER* a1, ENGINE* a2, const unsigned char* a3, const unsigned char* a4),
    (a0, a1, a2, a3, a4))
NORVANE_FORWARD(CryptoLibrary(), int, EVP_DecryptUpdate,
    (EVP_CIPHER_CTX * a0, unsigned char* a1, int* a2, const unsigned char* a3, int a4), (a0, a1, a2, a3, a4))
NORVANE_FORWARD(
    CryptoLibrary(), int, EVP_DigestFinal_ex, (EVP_MD_CTX * a0, unsigned char* a1, unsigned int* a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, EVP_DigestInit_ex, (EVP_MD_CTX * a0, const EVP_MD* a1, ENGINE* a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, EVP_DigestUpdate, (EVP_MD_CTX * a0, const void* a1, size_t a2), (a0, a1, a2))
NORVANE_FORWARD(
    CryptoLibrary(), int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * a0, unsigned char* a1, int* a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, EVP_EncryptInit_ex,
    (EVP_CIPHER_CTX * a0, const EVP_CIPHER* a1, ENGINE* a2, const unsigned char* a3, const unsigned char* a4),
    (a0, a1, a2, a3, a4))
NORVANE_FORWARD(CryptoLibrary(), int, EVP_EncryptUpdate,
    (EVP_CIPHER_CTX * a0, unsigned char* a1, int* a2, const unsigned char* a3, int a4), (a0, a1, a2, a3, a4))
NORVANE_FORWARD(CryptoLibrary(), void, EVP_MD_CTX_free, (EVP_MD_CTX * a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), EVP_MD_CTX*, EVP_MD_CTX_new, (), ())
NORVANE_FORWARD(CryptoLibrary(), const EVP_CIPHER*, EVP_aes_256_gcm, (), ())
NORVANE_FORWARD(CryptoLibrary(), const EVP_MD*, EVP_md5, (), ())
NORVANE_FORWARD(CryptoLibrary(), const EVP_MD*, EVP_sha256, (), ())
NORVANE_FORWARD(CryptoLibrary(), int, RAND_bytes, (unsigned char* a0, int a1), (a0, a1))
NORVANE_FORWARD(SslLibrary(), void, SSL_CTX_set_cert_verify_callback,
    (SSL_CTX * a0, int (*a1)(X509_STORE_CTX*, void*), void* a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, X509_NAME_print_ex, (BIO * a0, const X509_NAME* a1, int a2, long unsigned int a3),
    (a0, a1, a2, a3))
NORVANE_FORWARD(CryptoLibrary(), X509*, X509_STORE_CTX_get0_cert, (const X509_STORE_CTX* a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), void, X509_STORE_CTX_set_error, (X509_STORE_CTX * a0, int a1), (a0, a1))
NORVANE_FORWARD(CryptoLibrary(), int, X509_check_host,
    (X509 * a0, const char* a1, size_t a2, unsigned int a3, char** a4), (a0, a1, a2, a3, a4))
NORVANE_FORWARD(CryptoLibrary(), int, X509_check_ip_asc, (X509 * a0, const char* a1, unsigned int a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), void, X509_free, (X509 * a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), X509_NAME*, X509_get_issuer_name, (const X509* a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), X509_NAME*, X509_get_subject_name, (const X509* a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), int, X509_verify_cert, (X509_STORE_CTX * a0), (a0))
NORVANE_FORWARD(CryptoLibrary(), X509*, d2i_X509, (X509 * *a0, const unsigned char** a1, long int a2), (a0, a1, a2))
NORVANE_FORWARD(CryptoLibrary(), int, i2d_X509, (const X509* a0, unsigned char** a1), (a0, a1))
