#include "task/batchoptions.h"

#include "app/inifile.h"
#include "app/installpaths.h"
#include "app/rttiutil.h"
#include "db/dblogonoption.h"

#include <QFile>
#include <QFileInfo>

namespace tarnwick {

namespace {

QString ChangeExtension(const QString &path, const QString &extension)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString folder = path.left(path.size() - name.size());
    return folder + base + extension;
}

QString TypeName(const TDBLogonOption *option)
{
    return option ? option->GetTypeName() : QString();
}

QString MaskedParams(const TDBLogonOption *option)
{
    return option ? TLogonBatchOptions::MaskPassword(option->GetCmdLineParams()) : QString();
}

} // namespace

QString ShellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool TBatchOptions::Validate()
{
    if (SessionFile.isEmpty())
        ErrorMessage = QStringLiteral("Please enter sessoin file name.");
    // The logons are written into this file: any other file (the database
    // itself, say) would be rewritten as text, and the run would refuse it.
    else if (!SessionFile.endsWith(QStringLiteral(".elt")) && !SessionFile.endsWith(QStringLiteral(".ilt")))
        ErrorMessage = QStringLiteral("The session file \"") + SessionFile
            + QStringLiteral("\" is not a task file: its name must end in .elt (export) or .ilt (import).");
    else if (LogFile.isEmpty())
        ErrorMessage = QStringLiteral("Please enter log file name.");
    else if (BatchFile.isEmpty())
        ErrorMessage = QStringLiteral("Please enter batch file name.");
    else
        return true;
    return false;
}

QString TBatchOptions::GetProgramPath()
{
    return GetProgramCommandPath();
}

QString TBatchOptions::GetCommandLine() const
{
    return ShellQuote(GetProgramPath()) + QStringLiteral("  ") + ParamName + QLatin1Char('=') +
           ShellQuote(SessionFile) + QStringLiteral(" logfile=") + ShellQuote(LogFile);
}

QString TBatchOptions::DerivedLogFile(const QString &taskFile)
{
    return ChangeExtension(taskFile, QStringLiteral(".log"));
}

QString TBatchOptions::DerivedBatchFile(const QString &taskFile)
{
    return ChangeExtension(taskFile, QStringLiteral(".sh"));
}

bool TLogonBatchOptions::Validate()
{
    for (TDBLogonOption *option : {SourceOption, TargetOption}) {
        if (option && !option->Validate()) {
            ErrorMessage = option->ErrorMessage;
            return false;
        }
    }
    return TBatchOptions::Validate();
}

void TLogonBatchOptions::WriteBatch()
{
    if (SourceOption)
        SourceOption->SaveToIni(SessionFile, QStringLiteral("SourceDB"));
    if (TargetOption)
        TargetOption->SaveToIni(SessionFile, QStringLiteral("TargetDB"));
    const QByteArray script = (QStringLiteral("#!/bin/sh\n") + GetCommandLine() + QLatin1Char('\n')).toUtf8();
    WriteFileAtomic(BatchFile, script);
    QFile::setPermissions(BatchFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
}

QString TLogonBatchOptions::GetSourceTypeName() const
{
    return TypeName(SourceOption);
}

QString TLogonBatchOptions::GetTargetTypeName() const
{
    return TypeName(TargetOption);
}

QString TLogonBatchOptions::GetSourceParams() const
{
    return MaskedParams(SourceOption);
}

QString TLogonBatchOptions::GetTargetParams() const
{
    return MaskedParams(TargetOption);
}

QString TLogonBatchOptions::MaskPassword(const QString &text)
{
    const QString marker = QStringLiteral("password=\"");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return text;
    const qsizetype valueStart = at + marker.size();
    const qsizetype close = text.indexOf(QLatin1Char('"'), valueStart);
    const QString rest = close < 0 ? QString() : text.mid(close + 1);
    return text.left(valueStart) + QStringLiteral("******\"") + rest;
}

} // namespace tarnwick
