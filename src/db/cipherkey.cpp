/*
 * Handles secrets for encrypted databases: byte buffers that are wiped on destruction, the cipher
 * table, parsing of x'HEX' raw keys, and PBKDF2 key derivation. DeriveCipherKeys uses a raw key
 * when the password text is one. Otherwise it gets a 32-byte key from PasswordKey, which consults
 * a per-KDF cache matched by salt and a SHA-256 digest of salt and password, and then cuts that
 * key to the cipher's length. The tag key is a further 2-iteration PBKDF2 over the cipher key,
 * salted with every salt byte XORed by a fixed mask.
 */
#include "db/cipherkey.h"

#include "db/cryptolibs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace tarnwick {

namespace {

// Secrets are wiped by the C library: empty ones are destroyed in every run,
// which must not open libcrypto for that.
void Wipe(void *data, size_t size)
{
    if (size) // an empty vector's data may be null, which explicit_bzero must not get
        explicit_bzero(data, size);
}

} // namespace

QString OpenSslErrorText()
{
    QString text;
    // ERR_get_error returns 0 once the queue is empty, so this loop drains every queued error.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text;
}

bool LoadCryptoProviders(QString *error)
{
    // Loading any provider by hand turns off the automatic default one, so
    // both are loaded; they stay loaded for the life of the process.
    static std::once_flag once;
    static QString failure;
    static OSSL_PROVIDER *providers[2] = {};
    // The lambda runs once per process; the recorded failure text is what every later call
    // returns, and no load is retried.
    std::call_once(once, [] {
        int i = 0;
        for (const char *name : {"default", "legacy"}) {
            // A failed load leaves a null slot and appends its reason, and the loop still tries
            // the second provider.
            if (!(providers[i++] = OSSL_PROVIDER_load(nullptr, name)))
                failure += QStringLiteral("OpenSSL provider \"%1\" can not be loaded: %2. ")
                               .arg(QLatin1String(name), OpenSslErrorText());
        }
        failure = failure.trimmed();
    });
    if (error)
        *error = failure;
    return failure.isEmpty();
}

TSecretBytes::TSecretBytes(const void *data, size_t size)
    : FData(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size)
{
}

TSecretBytes &TSecretBytes::operator=(const TSecretBytes &other)
{
    // Without the self-assignment check, the wipe would destroy the source bytes before they are
    // copied.
    if (this != &other) {
        Wipe(FData.data(), FData.size());
        FData = other.FData;
    }
    return *this;
}

TSecretBytes::~TSecretBytes()
{
    Wipe(FData.data(), FData.size());
}

void TSecretBytes::truncate(size_t size)
{
    if (size < FData.size()) {
        // The dropped tail is wiped before resize, because shrinking a vector leaves those bytes
        // in its storage.
        Wipe(FData.data() + size, FData.size() - size);
        FData.resize(size);
    }
}

bool TSecretBytes::operator==(const TSecretBytes &other) const
{
    // Lengths are compared first, so CRYPTO_memcmp never reads past the shorter buffer, and
    // equal-length keys are compared in constant time.
    return FData.size() == other.FData.size()
        && CRYPTO_memcmp(FData.data(), other.FData.data(), FData.size()) == 0;
}

const std::array<TCipherSpec, 7> &CipherSpecs()
{
    static const std::array<TCipherSpec, 7> specs = {{
        {"leTripleDES", "des-ede3-cbc", 24, 8, 8},
        {"leBlowfish", "bf-cbc", 16, 8, 8},
        {"leAES128", "aes-128-cbc", 16, 16, 16},
        {"leAES192", "aes-192-cbc", 24, 16, 16},
        {"leAES256", "aes-256-cbc", 32, 16, 16},
        {"leCast128", "cast5-cbc", 16, 8, 8},
        {"leRC4", "rc4", 16, 0, 1},
    }};
    return specs;
}

const TCipherSpec *FindCipherSpec(const QString &name)
{
    for (const TCipherSpec &spec : CipherSpecs()) {
        if (name.compare(QLatin1String(spec.AlgorithmName), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(spec.CipherName), Qt::CaseInsensitive) == 0)
            return &spec;
    }
    return nullptr;
}

namespace {

int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of x'HEX' when the text has that form with `digits` digits.
TSecretBytes DecodeHexKey(const TSecretBytes &text, size_t digits)
{
    const uint8_t *p = text.data();
    // For example, digits 32 requires 35 characters: x or X, a quote, 32 hex digits, a closing
    // quote. Any other shape gives an empty result.
    if (text.size() != digits + 3 || (p[0] != 'x' && p[0] != 'X') || p[1] != '\''
        || p[text.size() - 1] != '\'')
        return {};
    TSecretBytes bytes(static_cast<size_t>(digits / 2));
    for (size_t i = 0; i < digits / 2; ++i) {
        const int hi = HexValue(p[2 + 2 * i]);
        const int lo = HexValue(p[3 + 2 * i]);
        if (hi < 0 || lo < 0)
            return {};
        bytes.data()[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return bytes;
}

} // namespace

TSecretBytes TCipherPassword::RawKey(int keyLength) const
{
    // With keyLength 32, a text of 64 hex digits is the key itself. A text of 96 digits is key
    // plus salt, and its first 32 bytes are kept.
    TSecretBytes key = DecodeHexKey(Text, size_t(keyLength) * 2);
    if (key.empty()) {
        key = DecodeHexKey(Text, size_t(keyLength + CipherSaltLength) * 2);
        key.truncate(size_t(keyLength));
    }
    return key;
}

QByteArray TCipherPassword::RawSalt(int keyLength) const
{
    const TSecretBytes bytes = DecodeHexKey(Text, size_t(keyLength + CipherSaltLength) * 2);
    if (bytes.empty())
        return {};
    // The salt is the 16 bytes after the key; with keyLength 32, that is decoded bytes 32 through
    // 47.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()) + keyLength, CipherSaltLength);
}

namespace {

constexpr int LongestKey = 32;

struct TKdfParams
{
    const EVP_MD *Digest;
    int Iterations;
};

TKdfParams KdfParams(TCipherKdf kdf)
{
    switch (kdf) {
    case TCipherKdf::Version4:
        return {EVP_sha512(), 256000};
    case TCipherKdf::Version2:
        return {EVP_sha1(), 4000};
    case TCipherKdf::Version3:
        break;
    }
    // Version3 and any value not listed above use SHA-1 with 64000 iterations.
    return {EVP_sha1(), 64000};
}

// A kept derivation; the password is kept only as a salted digest.
struct TKeyCacheEntry
{
    bool Valid = false;
    QByteArray Salt;
    TSecretBytes PasswordDigest;
    TSecretBytes Key;
};

struct TKeyCache
{
    std::mutex Lock;
    // Entries are indexed by enum value: Version3 is 0, Version4 is 1, Version2 is 2. at() throws
    // for anything else.
    std::array<TKeyCacheEntry, 3> Entries; // by TCipherKdf
};

TKeyCache &KeyCache()
{
    static TKeyCache cache;
    return cache;
}

std::atomic<int> DerivationCount{0};

TSecretBytes PasswordDigest(const TSecretBytes &password, const QByteArray &salt)
{
    TSecretBytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr)
        && EVP_DigestUpdate(ctx, salt.constData(), size_t(salt.size()))
        && EVP_DigestUpdate(ctx, password.data(), password.size())
        && EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_MD_CTX_free(ctx);
    // If any OpenSSL step fails, the digest is cut to empty. That empty digest can still match a
    // cached entry's empty digest, so this failure does not by itself force a fresh derivation.
    digest.truncate(ok ? length : 0);
    return digest;
}

TSecretBytes Pbkdf2(const void *password, size_t passwordLength, const uint8_t *salt,
                    int saltLength, TKdfParams params, int keyLength)
{
    TSecretBytes out(static_cast<size_t>(keyLength));
    if (!PKCS5_PBKDF2_HMAC(static_cast<const char *>(password), int(passwordLength), salt,
                           saltLength, params.Iterations, params.Digest, keyLength, out.data()))
        return {};
    return out;
}

TSecretBytes PasswordKey(const TCipherPassword &password, const QByteArray &salt, TCipherKdf kdf)
{
    TKeyCache &cache = KeyCache();
    // The digest is computed before the lock is taken, so hashing does not hold other callers
    // back.
    const TSecretBytes digest = PasswordDigest(password.Text, salt);
    std::lock_guard guard(cache.Lock);
    TKeyCacheEntry &entry = cache.Entries.at(size_t(kdf));
    // A hit requires the same salt and the same password digest; the caller gets its own copy of
    // the cached key.
    if (entry.Valid && entry.Salt == salt && entry.PasswordDigest == digest)
        return entry.Key;
    const TKdfParams params = KdfParams(kdf);
    TSecretBytes key = Pbkdf2(password.Text.data(), password.Text.size(),
                              reinterpret_cast<const uint8_t *>(salt.constData()),
                              int(salt.size()), params, LongestKey);
    if (kdf != TCipherKdf::Version2)
        ++DerivationCount;
    // A failed PBKDF2 gives an empty key and marks the entry invalid, so the next call derives
    // again. Assigning into the entry wipes the secrets it held before.
    entry.Valid = !key.empty();
    entry.Salt = salt;
    entry.PasswordDigest = digest;
    entry.Key = key;
    return key;
}

} // namespace

TCipherKeys DeriveCipherKeys(const TCipherPassword &password, const QByteArray &salt,
                             int keyLength, TCipherKdf kdf)
{
    TCipherKeys keys;
    keys.Key = password.RawKey(keyLength);
    if (keys.Key.empty()) {
        keys.Key = PasswordKey(password, salt, kdf);
        keys.Key.truncate(size_t(keyLength));
    }
    // An empty key here means derivation failed; the caller then gets both keys empty.
    if (keys.Key.empty())
        return keys;
    QByteArray hmacSalt = salt;
    for (char &c : hmacSalt)
        c = char(c ^ 0x3a);
    // Version4 tag keys are always 32 bytes; the other formats use the cipher's key length.
    keys.HmacKey = Pbkdf2(keys.Key.data(), keys.Key.size(),
                          reinterpret_cast<const uint8_t *>(hmacSalt.constData()),
                          int(hmacSalt.size()), {KdfParams(kdf).Digest, 2},
                          kdf == TCipherKdf::Version4 ? LongestKey : keyLength);
    return keys;
}

int CipherKeyDerivationCount()
{
    return DerivationCount.load();
}

void ClearCipherKeyCache()
{
    TKeyCache &cache = KeyCache();
    std::lock_guard guard(cache.Lock);
    // Assigning a fresh entry wipes the old salt digest and key through TSecretBytes assignment.
    for (TKeyCacheEntry &entry : cache.Entries)
        entry = TKeyCacheEntry();
}

} // namespace tarnwick
