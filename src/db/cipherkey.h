#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

// Loads OpenSSL's default and legacy providers, once per process. Returns
// false, with the reason in `error`, when one of them cannot be loaded; the
// ciphers of a missing provider then fail when a codec sets them up.
bool LoadCryptoProviders(QString *error = nullptr);

// The queued OpenSSL error texts joined by "; " (and the queue emptied).
QString OpenSslErrorText();

// Bytes that are wiped when they go out of scope (keys, passwords).
class TSecretBytes
{
public:
    TSecretBytes() = default;
    explicit TSecretBytes(size_t size) : FData(size) {}
    TSecretBytes(const void *data, size_t size);
    TSecretBytes(const TSecretBytes &other) = default;
    TSecretBytes &operator=(const TSecretBytes &other);
    ~TSecretBytes();

    [[nodiscard]] uint8_t *data() { return FData.data(); }
    [[nodiscard]] const uint8_t *data() const { return FData.data(); }
    [[nodiscard]] size_t size() const { return FData.size(); }
    [[nodiscard]] bool empty() const { return FData.empty(); }
    // Shortens to `size` bytes, wiping the rest.
    void truncate(size_t size);
    bool operator==(const TSecretBytes &other) const;

private:
    std::vector<uint8_t> FData;
};

// One of the seven ciphers an encrypted database can use.
struct TCipherSpec
{
    const char *AlgorithmName; // the connection's "EncryptionAlgorithm" value
    const char *CipherName;    // OpenSSL's name
    int KeyLength;
    int IvLength;
    int BlockSize;
};

// The seven ciphers in the order the encrypted connect tries them.
const std::array<TCipherSpec, 7> &CipherSpecs();

// The cipher an algorithm name ("leAES256") or OpenSSL name ("aes-256-cbc")
// stands for, compared without regard to case; nullptr when none.
const TCipherSpec *FindCipherSpec(const QString &name);

// Key derivation of the two file format generations.
enum class TCipherKdf {
    Version3, // PBKDF2-HMAC-SHA1, 64000 iterations, HMAC-SHA1 tags
    Version4, // PBKDF2-HMAC-SHA512, 256000 iterations, HMAC-SHA512 tags
    Version2  // PBKDF2-HMAC-SHA1, 4000 iterations: the older files, read only
};

inline constexpr int CipherSaltLength = 16;

// The keys of one database: the cipher key and the key of the page tags.
struct TCipherKeys
{
    TSecretBytes Key;
    TSecretBytes HmacKey;
};

// A password as the user gave it. A text of the form x'HEX' with exactly
// 2 x keyLength digits is a raw key; with 2 x (keyLength + 16) digits the
// last 16 bytes are also the salt of a new file. Anything else is a passphrase.
struct TCipherPassword
{
    TSecretBytes Text;
    // The raw key of the text for a key length, or empty when it is none.
    [[nodiscard]] TSecretBytes RawKey(int keyLength) const;
    // The salt carried by a raw key with salt, or an empty array.
    [[nodiscard]] QByteArray RawSalt(int keyLength) const;
};

// Derives the keys for `keyLength` bytes. The expensive password derivation
// is done for the longest key and kept (one entry per kind of derivation and
// process, wiped when replaced), so trying the seven ciphers on one file
// costs one derivation: the shorter keys are prefixes of the longer one.
TCipherKeys DeriveCipherKeys(const TCipherPassword &password, const QByteArray &salt,
                             int keyLength, TCipherKdf kdf);

// How often a full-strength password derivation ran in this process (the
// 4000 iterations of the older files are not counted).
[[nodiscard]] int CipherKeyDerivationCount();
// Forgets the kept derivation (wipes it).
void ClearCipherKeyCache();

} // namespace tarnwick
