/*
 * Encrypts and decrypts stored passwords, and loads and saves the password part of a logon to the
 * registry or an INI file. PasswordKey derives the 8-byte key from the pass phrase, and DesEcb
 * runs DES-ECB without padding. EncryptPassword pads the text with zero bytes to whole 8-byte
 * blocks and writes hex; DecryptPassword reverses that and strips trailing zeros. Loads decrypt
 * only when PasswordEncrypted says so, while saves always write the password encrypted or empty
 * and mark it as encrypted.
 */
#include "db/logonoption.h"

#include "app/appsettings.h"
#include "app/inifile.h"
#include "app/registry.h"
#include "app/rttiutil.h"
#include "db/cipherkey.h"
#include "db/cryptolibs.h"

#include <memory>

namespace tarnwick {

namespace {

// The 8 key bytes: the first 8 upper-case hex digits of the MD5 of the
// first n bytes of the pass phrase's UTF-16LE form (n = its length in
// characters, a quirk that stored passwords depend on).
QByteArray PasswordKey()
{
    const QString phrase = TSecuritySettings::PassPhrase;
    QByteArray utf16(reinterpret_cast<const char *>(phrase.utf16()), phrase.size() * 2);
    // left takes bytes, not characters. For "abcd", 4 characters give 8 UTF-16LE bytes, of which
    // only 'a', 0, 'b', 0 are hashed.
    const QByteArray part = utf16.left(phrase.size());
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (!EVP_Digest(part.constData(), size_t(part.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
                    EVP_md5(), nullptr))
        throw TError(QStringLiteral("MD5 is not available from OpenSSL."));
    digest.truncate(int(length));
    // MD5 gives 16 bytes, or 32 hex digits; the first 8 digits, as ASCII bytes, are the DES key.
    return digest.toHex().toUpper().left(8);
}

QByteArray DesEcb(const QByteArray &input, bool encrypt)
{
    LoadCryptoProviders(); // DES lives in the legacy provider
    struct CtxFree
    {
        void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    struct CipherFree
    {
        void operator()(EVP_CIPHER *cipher) const { EVP_CIPHER_free(cipher); }
    };
    // A null cipher when DES cannot be fetched falls into the error below.
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    const QByteArray key = PasswordKey();
    if (!cipher || !ctx
        || EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                             nullptr, encrypt ? 1 : 0) != 1)
        throw TError(QStringLiteral("DES is not available (OpenSSL legacy provider missing)."));
    // Without padding, the input must be a whole number of 8-byte blocks, as both callers ensure;
    // otherwise the final step fails with "DES failed.".
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Eight extra bytes give the cipher room for one more block than the input.
    QByteArray output(input.size() + 8, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(output.data()), &n,
                         reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(output.data()) + n, &tail) != 1)
        throw TError(QStringLiteral("DES failed."));
    output.truncate(n + tail);
    return output;
}

} // namespace

QString EncryptPassword(const QString &plain)
{
    // Decryption strips trailing zero bytes, so a trailing NUL could not come back.
    if (plain.endsWith(QChar(0)))
        throw TError(QStringLiteral("Error: the last char is NULL char."));
    QByteArray bytes;
    bytes.reserve(plain.size() + 8);
    for (const QChar c : plain)
        bytes.append(char(c.unicode() & 0xff));
    // Five characters get three zero bytes, one block, which is 16 hex digits.
    while (bytes.size() % 8 != 0)
        bytes.append('\0');
    return QString::fromLatin1(DesEcb(bytes, true).toHex());
}

QString DecryptPassword(const QString &hex)
{
    for (const QChar c : hex) {
        // Characters above 127 are mapped to 'x' so that isxdigit gets a value in range and
        // rejects them.
        if (!isxdigit(c.unicode() < 128 ? c.unicode() : 'x'))
            throw TError(QStringLiteral("Error: not a Hex String"));
    }
    // An odd last digit and any partial block are dropped: 35 digits become 34, that is 17 bytes,
    // of which 16 are kept.
    QByteArray bytes = QByteArray::fromHex(hex.left(hex.size() & ~1).toLatin1());
    bytes.truncate(bytes.size() - bytes.size() % 8);
    QByteArray plain = DesEcb(bytes, false);
    // Removes the zero padding that encryption added.
    while (plain.endsWith('\0'))
        plain.chop(1);
    return QString::fromLatin1(plain);
}

QString TLogonOption::LogonRegKey(const QString &logonKey) const
{
    QString encoded = logonKey;
    // A backslash would split the registry path into sub-keys, so "a\b" is stored as "a//b".
    encoded.replace(QLatin1Char('\\'), QLatin1String("//"));
    return GetListKey() + QLatin1Char('\\') + encoded;
}

QString TLogonOption::DecodeLogonKey(const QString &subKey)
{
    QString decoded = subKey;
    decoded.replace(QLatin1String("//"), QLatin1String("\\"));
    decoded.replace(QLatin1String("_$slash$_"), QLatin1String("\\"));
    return decoded;
}

QString TLogonOption::ParamValue(const QStringList &parameters, const QString &name)
{
    for (const QString &parameter : parameters) {
        const qsizetype eq = parameter.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The first parameter whose trimmed name matches wins, so " User = sa " gives "sa" for
        // "user"; entries without "=" are skipped.
        if (parameter.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return parameter.mid(eq + 1).trimmed();
    }
    return QString();
}

void TLogonOption::LoadFromRegistry(const QString &logonKey)
{
    TRegistry reg;
    // When the key cannot be opened, the fields keep their current values.
    if (!reg.OpenKey(LogonRegKey(logonKey), true))
        return;
    // A missing value counts as false.
    SavePassword = reg.ValueExists(QStringLiteral("Save Password")) && reg.ReadBool(QStringLiteral("Save Password"));
    PasswordEncrypted = reg.ValueExists(QStringLiteral("PasswordEncrypted")) && reg.ReadBool(QStringLiteral("PasswordEncrypted"));
    Password = reg.ReadString(QStringLiteral("Password"));
    // Values stored without the flag are taken as plain text.
    if (PasswordEncrypted && !Password.isEmpty())
        Password = DecryptPassword(Password);
}

void TLogonOption::SaveToRegistry(const QString &logonKey)
{
    TRegistry reg;
    if (!reg.OpenKey(LogonRegKey(logonKey), true))
        throw TError(QStringLiteral("Can not open registry key ") + LogonRegKey(logonKey));
    reg.WriteBool(QStringLiteral("Save Password"), SavePassword);
    // The flag is always true because what is written is either encrypted or empty.
    reg.WriteBool(QStringLiteral("PasswordEncrypted"), true);
    reg.WriteString(QStringLiteral("Password"),
                    SavePassword && !Password.isEmpty() ? EncryptPassword(Password) : QString());
}

void TLogonOption::LoadFromIni(const QString &fileName, const QString &section)
{
    const TMyIniFile ini(fileName);
    SavePassword = ini.ReadBool(section, QStringLiteral("SavePassword"), false);
    PasswordEncrypted = ini.ReadBool(section, QStringLiteral("PasswordEncrypted"), false);
    Password = ini.ReadString(section, QStringLiteral("Password"), QString());
    // Same rule as the registry load: decrypt only what is marked as encrypted.
    if (PasswordEncrypted && !Password.isEmpty())
        Password = DecryptPassword(Password);
}

void TLogonOption::SaveToIni(const QString &fileName, const QString &section)
{
    TMyIniFile ini(fileName);
    ini.WriteBool(section, QStringLiteral("SavePassword"), SavePassword);
    ini.WriteString(section, QStringLiteral("PasswordEncrypted"), QStringLiteral("1"));
    // Task files always carry the password (encrypted): a batch run needs it.
    ini.WriteString(section, QStringLiteral("Password"), Password.isEmpty() ? QString() : EncryptPassword(Password));
}

} // namespace tarnwick
