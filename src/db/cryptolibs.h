#pragma once

// OpenSSL's libcrypto and libssh are opened when a run first needs them (an
// encrypted database, a stored password, an SSH tunnel), never at start:
// with the Kerberos libraries libssh brings they are ten libraries, which
// loading and relocating cost every run about a third of its start time and
// 3 MiB of memory, and most runs use none of them.
//
// The program does not link them. Inside namespace tarnwick the name of each
// of their functions that the program calls is a pointer of the same type,
// so calls read as usual. Each pointer starts at a stub that opens its
// library, sets every pointer of that library to the real function and
// calls on. A call of a function missing from these lists fails to link.

#include <libssh/libssh.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#define TARNWICK_CRYPTO_FUNCTIONS(X)                                                                                   \
    X(CRYPTO_memcmp) X(ERR_clear_error) X(ERR_error_string_n) X(ERR_get_error) X(EVP_CIPHER_CTX_free)                \
    X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_fetch) X(EVP_CIPHER_free)                        \
    X(EVP_CIPHER_get_iv_length) X(EVP_CIPHER_get_key_length) X(EVP_CipherFinal_ex) X(EVP_CipherInit_ex)               \
    X(EVP_CipherInit_ex2) X(EVP_CipherUpdate) X(EVP_Digest) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex)                \
    X(EVP_DigestUpdate) X(EVP_MAC_CTX_free) X(EVP_MAC_CTX_new) X(EVP_MAC_fetch) X(EVP_MAC_final) X(EVP_MAC_free)     \
    X(EVP_MAC_init) X(EVP_MAC_update) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_md5) X(EVP_sha1) X(EVP_sha256)      \
    X(EVP_sha512) X(OPENSSL_cleanse) X(OSSL_PARAM_construct_end) X(OSSL_PARAM_construct_utf8_string)                 \
    X(OSSL_PROVIDER_load) X(PKCS5_PBKDF2_HMAC) X(RAND_bytes)

#define TARNWICK_SSH_FUNCTIONS(X)                                                                                      \
    X(ssh_channel_close) X(ssh_channel_free) X(ssh_channel_is_closed) X(ssh_channel_is_eof) X(ssh_channel_is_open)   \
    X(ssh_channel_new) X(ssh_channel_open_forward) X(ssh_channel_read_nonblocking) X(ssh_channel_send_eof)            \
    X(ssh_channel_window_size) X(ssh_channel_write) X(ssh_clean_pubkey_hash) X(ssh_connect) X(ssh_disconnect)        \
    X(ssh_event_add_session) X(ssh_event_dopoll) X(ssh_event_free) X(ssh_event_new) X(ssh_event_remove_session)      \
    X(ssh_free) X(ssh_get_error) X(ssh_get_fd) X(ssh_get_hexa) X(ssh_get_publickey_hash) X(ssh_get_server_publickey) \
    X(ssh_init) X(ssh_is_connected) X(ssh_key_free) X(ssh_new) X(ssh_options_set) X(ssh_pki_export_pubkey_base64)    \
    X(ssh_session_is_known_server) X(ssh_session_update_known_hosts) X(ssh_string_free_char)                         \
    X(ssh_userauth_password) X(ssh_userauth_publickey_auto)

namespace tarnwick {

// Open the library and set its pointers, once per process (later calls
// return at once). Raise TError, naming the library, when it cannot be
// opened or lacks one of the functions.
void OpenCryptoLibrary();
void OpenSshLibrary();

namespace cryptolibs {

template <void (*Open)(), typename F>
struct TStub;

template <void (*Open)(), typename R, typename... A>
struct TStub<Open, R (*)(A...)>
{
    template <R (**Slot)(A...)>
    static R Call(A... args)
    {
        Open();
        return (*Slot)(args...);
    }
};

} // namespace cryptolibs

#define TARNWICK_LAZY_FUNCTION(open, name)                                                                             \
    inline decltype(&::name) name = &cryptolibs::TStub<&open, decltype(&::name)>::template Call<&name>;
#define TARNWICK_LAZY_CRYPTO(name) TARNWICK_LAZY_FUNCTION(OpenCryptoLibrary, name)
#define TARNWICK_LAZY_SSH(name) TARNWICK_LAZY_FUNCTION(OpenSshLibrary, name)
TARNWICK_CRYPTO_FUNCTIONS(TARNWICK_LAZY_CRYPTO)
TARNWICK_SSH_FUNCTIONS(TARNWICK_LAZY_SSH)
#undef TARNWICK_LAZY_SSH
#undef TARNWICK_LAZY_CRYPTO
#undef TARNWICK_LAZY_FUNCTION

} // namespace tarnwick
