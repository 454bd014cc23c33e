#pragma once

#include <QString>

namespace tarnwick {

class TDBLogonOption;

// The settings of one batch file: a shell script that runs a task file with
// a log file.
class TBatchOptions
{
public:
    virtual ~TBatchOptions() = default;

    QString ParamName = QStringLiteral("session");
    QString SessionFile;
    QString LogFile;
    QString BatchFile;
    QString ErrorMessage;

    // True when the batch can be written; else ErrorMessage says why.
    virtual bool Validate();
    // Writes the batch file; raises TError on failure.
    virtual void WriteBatch() = 0;

    // The running executable's full path.
    [[nodiscard]] static QString GetProgramPath();

    // The line that starts the program with the task and the log file, every
    // path quoted for the shell.
    [[nodiscard]] QString GetCommandLine() const;

    // Derived names beside a task file: its path with the extension changed.
    [[nodiscard]] static QString DerivedLogFile(const QString &taskFile);
    [[nodiscard]] static QString DerivedBatchFile(const QString &taskFile);
};

// Batch options that also store the current logon in the task file, so that
// the command line can log on from it.
class TLogonBatchOptions : public TBatchOptions
{
public:
    TDBLogonOption *SourceOption = nullptr; // not owned
    TDBLogonOption *TargetOption = nullptr; // not owned

    bool Validate() override;
    void WriteBatch() override;

    [[nodiscard]] QString GetSourceTypeName() const;
    [[nodiscard]] QString GetTargetTypeName() const;
    [[nodiscard]] QString GetSourceParams() const;
    [[nodiscard]] QString GetTargetParams() const;

    // The text with the value of the first `password="..."` replaced by six
    // asterisks.
    [[nodiscard]] static QString MaskPassword(const QString &text);
};

// Quotes a text for the POSIX shell: '...' with each ' written as '\''.
QString ShellQuote(const QString &text);

} // namespace tarnwick
