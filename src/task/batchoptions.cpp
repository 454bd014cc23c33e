/*
 * Derives, checks and writes batch files. The base options supply the quoted command line and the
 * default log and script names beside a task file; the logon options first store the current
 * logons in the task file, then write the script and make it executable. Validation runs in
 * layers: logons first, then the required names, then file collisions, stopping at the first
 * message.
 */
#include "task/batchoptions.h"

#include "app/inifile.h"
#include "app/installpaths.h"
#include "app/rttiutil.h"
#include "db/dblogonoption.h"
#include "db/sqlitedblogonoption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwick {

namespace {

QString ChangeExtension(const QString &path, const QString &extension)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is not taken as an extension, so ".elt" becomes ".elt.log" while
    // "a.b.elt" becomes "a.b.log".
    const QString base = dot > 0 ? name.left(dot) : name;
    // The folder is cut from the given path rather than rebuilt, so a relative path stays
    // relative.
    const QString folder = path.left(path.size() - name.size());
    return folder + base + extension;
}

QString TypeName(const TDBLogonOption *option)
{
    return option ? option->GetTypeName() : QString();
}

// Whether two names lead to one file (links followed where the file exists).
bool SameFile(const QString &a, const QString &b)
{
    // Existing files compare by canonical path with links resolved; a file not yet created
    // compares by its cleaned absolute path. Empty names never match anything.
    const auto resolved = [](const QString &path) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return !a.isEmpty() && !b.isEmpty() && resolved(a) == resolved(b);
}

// The reason why `path`, written as `what`, would destroy one of `others`
// (pairs of a name and what it is); empty when it would not.
QString Overwrites(const QString &path, const QString &what, const QList<QPair<QString, QString>> &others)
{
    for (const auto &[other, kind] : others) {
        if (SameFile(path, other))
            return QStringLiteral("The ") + what + QStringLiteral(" \"") + path + QStringLiteral("\" is the ") + kind
                + QStringLiteral("; choose another name.");
    }
    return {};
}

QString MaskedParams(const TDBLogonOption *option)
{
    return option ? TLogonBatchOptions::MaskPassword(option->GetCmdLineParams()) : QString();
}

} // namespace

QString ShellQuote(const QString &text)
{
    QString quoted = text;
    // Example: it's becomes 'it'\''s', which the shell reads back as it's.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool TBatchOptions::Validate()
{
    // Checks run in order and the first failure sets ErrorMessage; the extension test is
    // case-sensitive, so a name ending in ".ELT" is refused.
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
    // Example: '/usr/bin/tarnwick'  session='/t/a.elt' logfile='/t/a.log'; ParamName itself is
    // written unquoted.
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
    // Each present logon validates itself first and its own message is passed on; null options are
    // skipped.
    for (TDBLogonOption *option : {SourceOption, TargetOption}) {
        if (option && !option->Validate()) {
            ErrorMessage = option->ErrorMessage;
            return false;
        }
    }
    if (!TBatchOptions::Validate())
        return false;
    // The batch file is replaced and the log appended to: neither may be
    // the task or a database of the logons.
    QList<QPair<QString, QString>> kept = {{SessionFile, QStringLiteral("session file")}};
    for (TDBLogonOption *option : {SourceOption, TargetOption}) {
        // Only SQLite logons name a database file; dynamic_cast gives null for other types and for
        // a null option.
        if (const auto *sqlite = dynamic_cast<const TSqliteDBLogonOption *>(option))
            kept.append({sqlite->Database, QStringLiteral("database")});
    }
    // The batch file may not coincide with the session file, a database or the log; the log is
    // then checked against the session file and databases only, and only when the batch check
    // found nothing.
    ErrorMessage = Overwrites(BatchFile, QStringLiteral("batch file"), kept + QList<QPair<QString, QString>>{{LogFile, QStringLiteral("log file")}});
    if (ErrorMessage.isEmpty())
        ErrorMessage = Overwrites(LogFile, QStringLiteral("log file"), kept);
    return ErrorMessage.isEmpty();
}

void TLogonBatchOptions::WriteBatch()
{
    // The logons are saved first, under sections SourceDB and TargetDB, so the command line can
    // read them back from the task file.
    if (SourceOption)
        SourceOption->SaveToIni(SessionFile, QStringLiteral("SourceDB"));
    if (TargetOption)
        TargetOption->SaveToIni(SessionFile, QStringLiteral("TargetDB"));
    const QByteArray script = (QStringLiteral("#!/bin/sh\n") + GetCommandLine() + QLatin1Char('\n')).toUtf8();
    WriteFileAtomic(BatchFile, script);
    // Owner read, write and execute, group and others read and execute: mode 0755, so the script
    // can be run directly.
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
    // Without the marker the text comes back unchanged; the marker is case-sensitive and only its
    // first occurrence is masked.
    if (at < 0)
        return text;
    const qsizetype valueStart = at + marker.size();
    const qsizetype close = text.indexOf(QLatin1Char('"'), valueStart);
    // With no closing quote everything after the marker is dropped. Example: user="a"
    // password="pw" host="h" gives user="a" password="******" host="h".
    const QString rest = close < 0 ? QString() : text.mid(close + 1);
    return text.left(valueStart) + QStringLiteral("******\"") + rest;
}

} // namespace tarnwick
