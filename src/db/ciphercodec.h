#pragma once

#include "db/cipherkey.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace tarnwick {

// Encrypts and decrypts the pages of one database file. Every page is its own
// CBC chain (or rc4 stream) over the page minus its reserve; the reserve holds
// a fresh random IV and an HMAC over ciphertext, IV and page number. Page 1
// keeps the salt in its first 16 bytes.
//
// A codec starts unattached; it learns the salt, page size and reserve of
// the file from page 1 (AttachExisting) or makes them up for a new, empty
// file (AttachNew plus SetLayout once the first page is written).
class TCipherCodec
{
public:
    enum class TState { Unattached, New, Ready, Failed };
    enum class TReadResult { Ok, ZeroPage, BadTag };

    // `kdf` Version4 is the later generation's default format (aes-256-cbc,
    // 4096-byte pages, reserve 80, SHA512); `spec` must then be aes-256-cbc.
    TCipherCodec(const TCipherSpec &spec, TCipherKdf kdf, TCipherPassword password);
    ~TCipherCodec();
    TCipherCodec(const TCipherCodec &) = delete;
    TCipherCodec &operator=(const TCipherCodec &) = delete;

    // Fetches the cipher and the HMAC from OpenSSL. False, with the reason,
    // when OpenSSL cannot provide them: the codec must then not be used.
    bool Initialise(QString *error);

    // Tries the page sizes and reserves on page 1 (`head` holds the first
    // `length` bytes of the file, up to 64 KiB, of `fileSize`) and lets the
    // page-1 tag decide; a Version3 codec then tries the older files'
    // derivation, which makes the format read only. On failure the state is
    // Failed and LastError() says why.
    bool AttachExisting(const uint8_t *head, size_t length, int64_t fileSize);
    // A new, empty file: a random salt (or the salt of a raw key).
    bool AttachNew();
    // Fixes page size and reserve of a new file from its first page write.
    bool SetLayout(int pageSize, int reserve);
    // Back to unattached, so that a later try can attach again.
    void Detach();

    [[nodiscard]] TState State() const { return FState; }
    [[nodiscard]] int PageSize() const { return FPageSize; }
    [[nodiscard]] int Reserve() const { return FReserve; }
    // The layout a new file of this format gets.
    [[nodiscard]] int DefaultPageSize() const;
    [[nodiscard]] int DefaultReserve() const;
    // The smallest reserve the format needs.
    [[nodiscard]] int RequiredReserve() const;
    [[nodiscard]] const TCipherSpec &Spec() const { return FSpec; }
    // The file is in an older format that is read but never written.
    [[nodiscard]] bool ReadOnlyFormat() const { return FReadOnlyFormat; }
    [[nodiscard]] TCipherKdf Kdf() const { return FKdf; }
    [[nodiscard]] QString LastError() const;
    void SetLastError(const QString &text);

    // `plain` and `out` hold PageSize() bytes. False when OpenSSL fails; then
    // `out` must not be written anywhere.
    bool EncryptPage(uint32_t pgno, const uint8_t *plain, uint8_t *out);
    // An all-zero page whose tag does not match gives zeros (ZeroPage).
    TReadResult DecryptPage(uint32_t pgno, const uint8_t *in, uint8_t *out);

private:
    struct TEvp;

    bool DeriveKeys(const QByteArray &salt, TCipherKdf kdf);
    bool TryLayouts(const uint8_t *head, size_t length, TCipherKdf kdf);
    bool TryLayout(const uint8_t *head, int pageSize, int reserve, bool useHmac);
    bool ComputeTag(uint32_t pgno, const uint8_t *data, size_t length, uint8_t *tag);
    bool Crypt(bool encrypt, const uint8_t *iv, const uint8_t *in, int length, uint8_t *out);
    int TagLength() const;

    const TCipherSpec FSpec;
    const TCipherKdf FKdf;
    TCipherPassword FPassword;
    std::unique_ptr<TEvp> FEvp;
    std::mutex FLock;
    mutable std::mutex FErrorLock;
    QString FLastError;
    TState FState = TState::Unattached;
    QByteArray FSalt;
    TCipherKeys FKeys;
    int FPageSize = 0;
    int FReserve = 0;
    bool FUseHmac = true;
    bool FReadOnlyFormat = false;
};

} // namespace tarnwick
