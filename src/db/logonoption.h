#pragma once

#include "app/tobject.h"

#include <QString>
#include <QStringList>

namespace tarnwick {

// Stored passwords: DES in ECB mode under a key derived from the pass phrase
// (TSecuritySettings::PassPhrase), written as lower-case hexadecimal. Only
// characters 0..255 survive a round trip (each character is cut to a byte).
// Raises "Error: the last char is NULL char." for a text ending in NUL.
[[nodiscard]] QString EncryptPassword(const QString &plain);
// Raises "Error: not a Hex String" for a character that is not a hex digit.
[[nodiscard]] QString DecryptPassword(const QString &hex);

// Any logon: its password and how it is stored.
class TLogonOption : public TObject
{
public:
    TARNWICK_CLASS(TLogonOption)

    QString Password;          // always plain in memory
    bool SavePassword = false;
    bool PasswordEncrypted = false; // set by the loads
    QString ErrorMessage;      // reason of the last failed Validate

    // Registry key of the stored logons of this database type.
    [[nodiscard]] virtual QString GetListKey() const = 0;
    // False with ErrorMessage set when the option cannot be used.
    [[nodiscard]] virtual bool Validate() = 0;
    // Stores: registry key GetListKey() + "\" + the encoded logon key, or an
    // INI section. Loads leave missing values at their documented defaults.
    virtual void LoadFromRegistry(const QString &logonKey);
    virtual void SaveToRegistry(const QString &logonKey);
    virtual void LoadFromIni(const QString &fileName, const QString &section);
    virtual void SaveToIni(const QString &fileName, const QString &section);
    [[nodiscard]] virtual QString GetTypeName() const = 0;
    // `parameters`: the command-line parameters, each "name=value".
    virtual void LoadFromParams(const QStringList &parameters) = 0;
    // The logon as command-line parameters (password in plain text).
    [[nodiscard]] virtual QString GetCmdLineParams() const = 0;

    // The registry key of one stored logon: "\" in the logon key becomes "//".
    [[nodiscard]] QString LogonRegKey(const QString &logonKey) const;
    // Decodes a stored sub-key name ("//" and "_$slash$_" back to "\").
    [[nodiscard]] static QString DecodeLogonKey(const QString &subKey);

    // The value of parameter `name` (case ignored) with blanks trimmed; ""
    // when absent.
    [[nodiscard]] static QString ParamValue(const QStringList &parameters, const QString &name);
};

} // namespace tarnwick
