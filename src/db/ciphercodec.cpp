/*
 * Encrypts and decrypts the pages of a SQLite database file with an OpenSSL cipher and HMAC, keyed
 * from a password and a per-file salt. Each page keeps its layout, but its body is encrypted and
 * the reserved bytes at its end hold the IV, followed, when HMAC is on, by a tag over the
 * ciphertext, the IV and the page number. Page 1 carries the salt at its start. Initialise must
 * succeed first; then AttachExisting probes the page size, reserve and key derivation from the
 * file's first bytes, or AttachNew keys a new file and SetLayout fixes its layout. EncryptPage and
 * DecryptPage work only in the Ready state and are serialised by FLock.
 */
#include "db/ciphercodec.h"

#include "db/cipherkey.h"
#include "db/cryptolibs.h"

#include <cstring>
#include <vector>

namespace tarnwick {

namespace {

const char PlainHeader[] = "SQLite format 3"; // with its NUL: 16 bytes

// Page sizes in trial order; each list starts with the default page size of its key derivation.
const int PageSizesV3[] = {1024, 4096, 2048, 8192, 16384, 32768, 65536, 512};
const int PageSizesV4[] = {4096, 1024, 2048, 8192, 16384, 32768, 65536, 512};


// Example: RoundUp(36, 16) is 48 and RoundUp(36, 8) is 40.
int RoundUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Lets DecryptPage tell a page of zero bytes, such as one never written, from a page that fails
// its check.
bool AllZero(const uint8_t *data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (data[i])
            return false;
    }
    return true;
}

} // namespace

// Owns the OpenSSL objects. Their free functions accept null, so whatever a failed Initialise made
// is released too.
struct TCipherCodec::TEvp
{
    EVP_CIPHER *Cipher = nullptr;
    EVP_CIPHER_CTX *Encrypt = nullptr;
    EVP_CIPHER_CTX *Decrypt = nullptr;
    EVP_MAC *Mac = nullptr;
    EVP_MAC_CTX *MacCtx = nullptr;

    ~TEvp()
    {
        EVP_CIPHER_CTX_free(Encrypt);
        EVP_CIPHER_CTX_free(Decrypt);
        EVP_CIPHER_free(Cipher);
        EVP_MAC_CTX_free(MacCtx);
        EVP_MAC_free(Mac);
    }
};

TCipherCodec::TCipherCodec(const TCipherSpec &spec, TCipherKdf kdf, TCipherPassword password)
    : FSpec(spec), FKdf(kdf), FPassword(std::move(password)), FEvp(std::make_unique<TEvp>())
{
}

TCipherCodec::~TCipherCodec() = default;

bool TCipherCodec::Initialise(QString *error)
{
    // Clears the OpenSSL error queue so that the reported text names only this attempt's errors.
    ERR_clear_error();
    FEvp->Cipher = EVP_CIPHER_fetch(nullptr, FSpec.CipherName, nullptr);
    QString reason;
    if (!FEvp->Cipher) {
        reason = QStringLiteral("The cipher %1 (%2) can not be initialised: %3")
                     .arg(QLatin1String(FSpec.CipherName), QLatin1String(FSpec.AlgorithmName),
                          OpenSslErrorText());
    } else if (EVP_CIPHER_get_key_length(FEvp->Cipher) != FSpec.KeyLength
               || EVP_CIPHER_get_iv_length(FEvp->Cipher) != FSpec.IvLength) {
        reason = QStringLiteral("The cipher %1 has an unexpected key or IV length")
                     .arg(QLatin1String(FSpec.CipherName));
    } else {
        FEvp->Encrypt = EVP_CIPHER_CTX_new();
        FEvp->Decrypt = EVP_CIPHER_CTX_new();
        FEvp->Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        FEvp->MacCtx = FEvp->Mac ? EVP_MAC_CTX_new(FEvp->Mac) : nullptr;
        if (!FEvp->Encrypt || !FEvp->Decrypt || !FEvp->MacCtx)
            reason = QStringLiteral("The HMAC of the page tags can not be initialised: %1")
                         .arg(OpenSslErrorText());
    }
    if (!reason.isEmpty()) {
        SetLastError(reason);
        FState = TState::Failed;
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

int TCipherCodec::TagLength() const
{
    // The tag lengths are the digest sizes of SHA512 and SHA1, the digests chosen in DeriveKeys.
    return FKdf == TCipherKdf::Version4 ? 64 : 20;
}

int TCipherCodec::DefaultPageSize() const
{
    return FKdf == TCipherKdf::Version4 ? 4096 : 1024;
}

int TCipherCodec::DefaultReserve() const
{
    return FKdf == TCipherKdf::Version4 ? 80 : 48;
}

int TCipherCodec::RequiredReserve() const
{
    // Example: an IV of 16 bytes with a SHA512 tag needs 80 reserved bytes; without HMAC, only the
    // IV is needed.
    return FSpec.IvLength + (FUseHmac ? TagLength() : 0);
}

QString TCipherCodec::LastError() const
{
    // FErrorLock is separate from FLock, so methods that hold FLock, such as AttachExisting, can
    // still read and set the error.
    std::lock_guard guard(FErrorLock);
    return FLastError;
}

void TCipherCodec::SetLastError(const QString &text)
{
    std::lock_guard guard(FErrorLock);
    FLastError = text;
}

bool TCipherCodec::DeriveKeys(const QByteArray &salt, TCipherKdf kdf)
{
    if (!FEvp->Cipher) {
        SetLastError(QStringLiteral("The cipher %1 is not initialised")
                         .arg(QLatin1String(FSpec.CipherName)));
        return false;
    }
    FSalt = salt;
    // The salt is kept because EncryptPage writes it back at the start of page 1.
    FKeys = DeriveCipherKeys(FPassword, salt, FSpec.KeyLength, kdf);
    ERR_clear_error();
    // The HMAC digest follows the codec's own derivation version, not `kdf`, so a Version2 trial
    // from a Version3 codec still uses SHA1.
    const char *digest = FKdf == TCipherKdf::Version4 ? "SHA512" : "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(digest), 0),
        OSSL_PARAM_construct_end()};
    // The contexts get the key but no IV, which Crypt supplies per page. Padding is off because
    // page bodies are whole cipher blocks.
    const bool ok = !FKeys.Key.empty() && !FKeys.HmacKey.empty()
        && EVP_CipherInit_ex2(FEvp->Encrypt, FEvp->Cipher, FKeys.Key.data(), nullptr, 1, nullptr)
        && EVP_CipherInit_ex2(FEvp->Decrypt, FEvp->Cipher, FKeys.Key.data(), nullptr, 0, nullptr)
        && EVP_CIPHER_CTX_set_padding(FEvp->Encrypt, 0)
        && EVP_CIPHER_CTX_set_padding(FEvp->Decrypt, 0)
        && EVP_MAC_init(FEvp->MacCtx, FKeys.HmacKey.data(), FKeys.HmacKey.size(), params);
    if (!ok)
        SetLastError(QStringLiteral("The cipher %1 can not be keyed: %2")
                         .arg(QLatin1String(FSpec.CipherName), OpenSslErrorText()));
    return ok;
}

bool TCipherCodec::ComputeTag(uint32_t pgno, const uint8_t *data, size_t length, uint8_t *tag)
{
    // The page number is hashed after the data as four little-endian bytes, so the same bytes at
    // another page number fail the check.
    const uint8_t pgnoLe[4] = {uint8_t(pgno), uint8_t(pgno >> 8), uint8_t(pgno >> 16),
                               uint8_t(pgno >> 24)};
    size_t tagLength = 0;
    // Initialising again with a null key restarts the MAC with the key set in DeriveKeys.
    return EVP_MAC_init(FEvp->MacCtx, nullptr, 0, nullptr)
        && EVP_MAC_update(FEvp->MacCtx, data, length)
        && EVP_MAC_update(FEvp->MacCtx, pgnoLe, sizeof pgnoLe)
        && EVP_MAC_final(FEvp->MacCtx, tag, &tagLength, EVP_MAX_MD_SIZE)
        && tagLength == size_t(TagLength());
}

bool TCipherCodec::Crypt(bool encrypt, const uint8_t *iv, const uint8_t *in, int length,
                         uint8_t *out)
{
    EVP_CIPHER_CTX *ctx = encrypt ? FEvp->Encrypt : FEvp->Decrypt;
    // rc4 has no IV: every page starts the key stream afresh, so it is rekeyed.
    const uint8_t *key = FSpec.IvLength == 0 ? FKeys.Key.data() : nullptr;
    int produced = 0;
    int last = 0;
    // A null cipher and -1 keep the context's cipher and direction, so only the IV is reset, or
    // the key for a cipher without an IV. With padding off, Final adds nothing, and the total
    // output must equal the input length.
    return EVP_CipherInit_ex2(ctx, nullptr, key, FSpec.IvLength ? iv : nullptr, -1, nullptr)
        && EVP_CipherUpdate(ctx, out, &produced, in, length)
        && EVP_CipherFinal_ex(ctx, out + produced, &last) && produced + last == length;
}

bool TCipherCodec::TryLayout(const uint8_t *head, int pageSize, int reserve, bool useHmac)
{
    // Example: page size 4096 with reserve 80 puts the IV at 4016, and the ciphertext runs from
    // the end of the salt up to there.
    const int ivOffset = pageSize - reserve;
    const int cipherLength = ivOffset - CipherSaltLength;
    if (cipherLength <= 0 || cipherLength % FSpec.BlockSize != 0)
        return false;
    if (useHmac) {
        uint8_t tag[EVP_MAX_MD_SIZE];
        // The tag lies right after the IV and covers the ciphertext and the IV; CRYPTO_memcmp
        // compares in constant time.
        if (reserve < FSpec.IvLength + TagLength()
            || !ComputeTag(1, head + CipherSaltLength, size_t(cipherLength + FSpec.IvLength), tag)
            || CRYPTO_memcmp(tag, head + ivOffset + FSpec.IvLength, size_t(TagLength())) != 0)
            return false;
    }
    std::vector<uint8_t> plain(static_cast<size_t>(pageSize));
    if (!Crypt(false, head + ivOffset, head + CipherSaltLength, cipherLength,
               plain.data() + CipherSaltLength))
        return false;
    // The header inside must repeat what was tried.
    const int stored = plain[16] << 8 | plain[17];
    // In the SQLite header, bytes 16 and 17 hold the page size big-endian, with 1 meaning 65536,
    // and byte 20 holds the reserved bytes per page.
    const int headerSize = stored == 1 ? 65536 : stored;
    bool ok = headerSize == pageSize && plain[20] == reserve;
    // Without a tag nothing vouches for the key, so the fixed payload-fraction bytes 21 to 23 of
    // the SQLite header must match as well.
    if (!useHmac)
        ok = ok && plain[21] == 64 && plain[22] == 32 && plain[23] == 32;
    // The trial plaintext is wiped before its buffer is freed.
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}

bool TCipherCodec::TryLayouts(const uint8_t *head, size_t length, TCipherKdf kdf)
{
    // The salt is the file's first CipherSaltLength bytes. Keys are derived once here, and every
    // trial and page size is then tested with them.
    if (!DeriveKeys(QByteArray(reinterpret_cast<const char *>(head), CipherSaltLength), kdf))
        return false;
    struct TTrial
    {
        int Reserve;
        bool UseHmac;
    };
    std::vector<TTrial> trials;
    // Version4 has a single layout. Older derivations try the default reserve with HMAC first and
    // end with a trial without HMAC; a cipher with 8-byte blocks adds a middle trial with reserve
    // 40, while with 16-byte blocks that trial would equal 48 and is left out.
    if (kdf == TCipherKdf::Version4) {
        trials = {{80, true}};
    } else {
        trials = {{48, true}};
        const int late = RoundUp(16 + 20, FSpec.BlockSize); // hmac switched on after the cipher
        if (late != 48)
            trials.push_back({late, true});
        trials.push_back({16, false});
    }
    const auto &sizes = kdf == TCipherKdf::Version4 ? PageSizesV4 : PageSizesV3;
    for (const TTrial &trial : trials) {
        for (int pageSize : sizes) {
            // Page sizes larger than the bytes read are skipped, and the first layout that passes
            // is kept.
            if (size_t(pageSize) <= length && TryLayout(head, pageSize, trial.Reserve, trial.UseHmac)) {
                FPageSize = pageSize;
                FReserve = trial.Reserve;
                FUseHmac = trial.UseHmac;
                FState = TState::Ready;
                SetLastError(QString());
                return true;
            }
        }
    }
    return false;
}

bool TCipherCodec::AttachExisting(const uint8_t *head, size_t length, int64_t fileSize)
{
    std::lock_guard guard(FLock);
    // The state stays Failed and the error stays empty unless a layout is found or keying fails.
    FState = TState::Failed;
    SetLastError(QString());
    // 512 is the smallest page size tried.
    if (length < 512) {
        SetLastError(QStringLiteral("The file is too short to be an encrypted database"));
        return false;
    }
    if (std::memcmp(head, PlainHeader, sizeof PlainHeader) == 0) {
        SetLastError(QStringLiteral("The file is not encrypted: it is a plain SQLite database"));
        return false;
    }
    FReadOnlyFormat = false;
    if (TryLayouts(head, length, FKdf))
        return true;
    // During the trials only DeriveKeys sets an error, so a non-empty error here means keying
    // failed and no other derivation is tried.
    if (FState == TState::Failed && !LastError().isEmpty())
        return false; // OpenSSL refused the keys
    // A Version3 codec falls back to Version2 key derivation, and a file opened that way is marked
    // as read-only format.
    if (FKdf == TCipherKdf::Version3 && TryLayouts(head, length, TCipherKdf::Version2)) {
        FReadOnlyFormat = true;
        return true;
    }
    ERR_clear_error();
    QString text = QStringLiteral("Wrong password, or the file is not a database encrypted with %1 (%2)")
                       .arg(QLatin1String(FSpec.AlgorithmName), QLatin1String(FSpec.CipherName));
    // Every page size tried is a multiple of 512, so a file of whole pages is one too. Example: a
    // 10000-byte file leaves 272 and gets the note.
    if (fileSize % 512 != 0)
        text += QStringLiteral("; its size of %1 bytes is not a whole number of pages, so it may be truncated")
                    .arg(fileSize);
    SetLastError(text);
    return false;
}

bool TCipherCodec::AttachNew()
{
    std::lock_guard guard(FLock);
    // A salt supplied with the password is used as it is; otherwise CipherSaltLength random bytes
    // are drawn.
    QByteArray salt = FPassword.RawSalt(FSpec.KeyLength);
    if (salt.isEmpty()) {
        salt.resize(CipherSaltLength);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), CipherSaltLength) != 1) {
            SetLastError(QStringLiteral("No random salt: %1").arg(OpenSslErrorText()));
            FState = TState::Failed;
            return false;
        }
    }
    if (!DeriveKeys(salt, FKdf)) {
        FState = TState::Failed;
        return false;
    }
    // New files always use HMAC. The layout stays unknown, and the state stays New, until
    // SetLayout is called.
    FUseHmac = true;
    FPageSize = 0;
    FReserve = 0;
    FState = TState::New;
    return true;
}

bool TCipherCodec::SetLayout(int pageSize, int reserve)
{
    std::lock_guard guard(FLock);
    // Example: page size 4096, reserve 80, block size 16 gives 4016, a whole number of blocks, so
    // the layout passes if 80 bytes cover the IV and the tag.
    if (reserve < RequiredReserve() || (pageSize - reserve) % FSpec.BlockSize != 0) {
        SetLastError(QStringLiteral("The database reserves %1 bytes per page; %2 needs %3")
                         .arg(reserve)
                         .arg(QLatin1String(FSpec.CipherName))
                         .arg(RequiredReserve()));
        return false;
    }
    FPageSize = pageSize;
    FReserve = reserve;
    // Any state becomes Ready here, including Unattached and New.
    FState = TState::Ready;
    return true;
}

void TCipherCodec::Detach()
{
    std::lock_guard guard(FLock);
    // Keys, salt and layout are kept; only the state and the error are reset.
    FState = TState::Unattached;
    SetLastError(QString());
}

bool TCipherCodec::EncryptPage(uint32_t pgno, const uint8_t *plain, uint8_t *out)
{
    std::lock_guard guard(FLock);
    if (FState != TState::Ready)
        return false;
    // Page 1's first CipherSaltLength bytes are left out of encryption and are afterwards filled
    // with the salt.
    const int offset = pgno == 1 ? CipherSaltLength : 0;
    const int ivOffset = FPageSize - FReserve;
    // The whole reserve is filled with random bytes. Its start serves as the IV, the tag then
    // overwrites the bytes after it, and any remaining bytes stay random.
    if (RAND_bytes(out + ivOffset, FReserve) != 1)
        return false;
    if (!Crypt(true, out + ivOffset, plain + offset, ivOffset - offset, out + offset))
        return false;
    if (FUseHmac
        && !ComputeTag(pgno, out + offset, size_t(ivOffset - offset + FSpec.IvLength),
                       out + ivOffset + FSpec.IvLength))
        return false;
    if (pgno == 1)
        std::memcpy(out, FSalt.constData(), CipherSaltLength);
    return true;
}

TCipherCodec::TReadResult TCipherCodec::DecryptPage(uint32_t pgno, const uint8_t *in, uint8_t *out)
{
    std::lock_guard guard(FLock);
    const int offset = pgno == 1 ? CipherSaltLength : 0;
    const int ivOffset = FPageSize - FReserve;
    bool ok = FState == TState::Ready;
    // The tag is checked before decrypting, so a page that fails the check is never decrypted.
    if (ok && FUseHmac) {
        uint8_t tag[EVP_MAX_MD_SIZE];
        ok = ComputeTag(pgno, in + offset, size_t(ivOffset - offset + FSpec.IvLength), tag)
            && CRYPTO_memcmp(tag, in + ivOffset + FSpec.IvLength, size_t(TagLength())) == 0;
    }
    if (ok)
        ok = Crypt(false, in + ivOffset, in + offset, ivOffset - offset, out + offset);
    if (!ok) {
        // Clears the errors of the failed check so that later messages do not report them.
        ERR_clear_error();
        // A page of zero bytes, for example one not yet written, reads back as zeros rather than
        // as a bad page.
        if (AllZero(in, size_t(FPageSize))) {
            std::memset(out, 0, size_t(FPageSize));
            return TReadResult::ZeroPage;
        }
        return TReadResult::BadTag;
    }
    // The reserve is copied unchanged, so the output page keeps its reserved bytes as they were
    // stored.
    std::memcpy(out + ivOffset, in + ivOffset, size_t(FReserve));
    // On page 1 the plain header replaces the salt, so the decrypted page starts with a normal
    // SQLite header.
    if (pgno == 1)
        std::memcpy(out, PlainHeader, sizeof PlainHeader);
    return TReadResult::Ok;
}

} // namespace tarnwick
