#include "lob/lobexporter.h"

#include "app/rttiutil.h"
#include "db/dbquery.h"
#include "db/dbdictionary.h"
#include "lob/lobsql.h"
#include "lob/targetfiles.h"
#include "task/lobexportsession.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

const QString OnSave = QStringLiteral(". On Save LOB to file.");

// Writes all bytes; raises with the system's reason.
void WriteAll(int fd, const char *bytes, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TError(QStringLiteral("Can not write LOB data: ") + QString::fromLocal8Bit(strerror(errno)));
        bytes += n;
        size -= n;
    }
}

} // namespace

TLobExporter::TLobExporter(TDBObjectFactory *factory) : TLobConverter(factory) {}

TLobExporter::~TLobExporter() = default;

QString TLobExporter::CleanName(const QString &name)
{
    QString clean = name;
    clean.remove(QChar(11)).remove(QChar(13)).remove(QLatin1Char('\\'));
    clean.replace(QLatin1Char('?'), QLatin1Char('_'));
    return clean;
}

QString TLobExporter::CleanExtension(const QString &ext)
{
    QString clean = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
    clean.remove(QLatin1Char('\\'));
    clean.replace(QLatin1Char('/'), QLatin1Char('.'));
    return clean;
}

QString TLobExporter::GroupFolder(int serial, int count)
{
    if (count < 1)
        throw TError(QStringLiteral("Rows per sub-folder (SubCount) must be at least 1, not ") + QString::number(count));
    const qint64 k = (qint64(serial) - 1) / count;
    return QString::number(k * count + 1) + QLatin1Char('-') + QString::number(k * count + count);
}

void TLobExporter::CheckComponent(const QString &value, const QString &what)
{
    const bool bad = value.contains(QLatin1Char('/')) || value.contains(QChar(0)) || value == QLatin1String(".")
        || value == QLatin1String("..");
    if (bad) {
        QString shown = value;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        throw TError(QStringLiteral("The ") + what + QStringLiteral(" \"") + shown
                     + QStringLiteral("\" is not a single file name: it must not hold \"/\" or NUL, nor be \".\" or \"..\""));
    }
}

void TLobExporter::CheckTargetFolder(const QString &folder)
{
    // Without the folder no row could be written; one error beats one per
    // row. The exporter never creates it.
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        const QString reason = errno == ENOENT ? QStringLiteral("does not exist")
                                               : QStringLiteral("can not be reached: ") + QString::fromLocal8Bit(strerror(errno));
        throw TError(QStringLiteral("The target folder \"") + folder + QStringLiteral("\" ") + reason + QLatin1Char('.'));
    }
    if (!S_ISDIR(st.st_mode))
        throw TError(QStringLiteral("The target folder \"") + folder + QStringLiteral("\" is not a folder."));
}

void TLobExporter::DoBeforeConvert()
{
    if (!ExportSession)
        throw TError(QStringLiteral("The exporter has no export session."));
    TLobExportSession &s = *ExportSession;
    Session = ExportSession;
    SaveRecentSession();
    RecNo = 0;
    // An empty target would put the files into the file system's root.
    if (s.UnloadFolder.trimmed().isEmpty())
        throw TError(QStringLiteral("No target folder (UnloadFolder) is given."));
    FFolder = s.UnloadFolder;
    while (FFolder.size() > 1 && FFolder.endsWith(QLatin1Char('/')))
        FFolder.chop(1);
    CheckTargetFolder(FFolder);

    TDBQuery &q = LobQuery();
    q.Close();
    q.SetDeferLobs(true);
    FReader.reset();
    FTarget.reset();
    BeginSequentialReads();
    FDatabaseFiles = std::make_unique<TDatabaseFiles>(Connection()->CheckedHandle());
    FTarget = std::make_unique<TTargetFolder>(FFolder, *FDatabaseFiles);
    const bool fromTable = s.Query.trimmed().isEmpty();
    s.BuildQuery(*Dictionary());
    TDBDictionary &dict = *Dictionary();
    const TLobColumnInfo column = fromTable
        ? ReadLobColumnInfo(Connection()->CheckedHandle(), s.Schema, s.Table, s.LobField)
        : TLobColumnInfo();
    if (!column.CanStream()) {
        // Queries, views, tables without rowid and generated columns: values
        // come with their rows.
        q.SetSQL(s.Query);
        q.Open();
        BindColumns(q.FieldIndex(q.FieldByName(s.LobField).Name()));
        return;
    }
    // Stepping a statement reads every value it selects, so the LOB itself
    // is selected only when it is a number or a small blob, or text that is
    // not stored as UTF-8 (which the statement converts); the others stream
    // from their rows by rowid. The columns are checked on an empty result first.
    // A condition may end in a "--" comment: the closing goes on a line of its own.
    q.SetSQL(QStringLiteral("select * from (") + s.BuildTableQuery(dict) + QStringLiteral("\n) limit 0"));
    q.Open();
    BindColumns(0);
    q.Close();
    const QString lob = SafeQuoteName(dict, s.LobField);
    q.SetSQL(s.BuildTableQuery(dict, column.RowIdName + QStringLiteral(",typeof(") + lob + QLatin1Char(')'),
                               DirectValueExpression(lob, DirectWriteLimit, column.Utf8)));
    q.Open();
    BindColumns(0, false);
    FRowIdColumn = q.FieldCount() - 2;
    FTypeColumn = q.FieldCount() - 1;
    FReader = std::make_unique<TBlobReader>(Connection()->CheckedHandle(), column.Schema, s.Table.trimmed(), s.LobField);
}

void TLobExporter::BindColumns(int lobColumn, bool checkLob)
{
    const TLobExportSession &s = *ExportSession;
    TDBQuery &q = LobQuery();
    FNameColumn = s.NameType == 0 ? q.FieldIndex(q.FieldByName(s.NameField).Name()) : -1;
    FExtColumn = s.ExtType == 0 ? q.FieldIndex(q.FieldByName(s.ExtField).Name()) : -1;
    FSubFolderColumn = s.SubFolderCreateType == 2 ? q.FieldIndex(q.FieldByName(s.SubField).Name()) : -1;
    FLobColumn = lobColumn;
    FRowIdColumn = -1;
    FTypeColumn = -1;
    const TDBField &lob = q.Field(lobColumn);
    // An expression's type is known only from its first value; an empty
    // query result, or a NULL first value, says nothing about the others.
    const bool typeUnknown = lob.Def.DeclaredType.isEmpty() && (q.Eof() || lob.IsNull());
    if (checkLob && !lob.IsLob() && !typeUnknown)
        throw TError(QStringLiteral("Field '") + s.LobField + QStringLiteral("' is not a LOB field."));
}

void TLobExporter::DoAfterConvert()
{
    FReader.reset();
    FTarget.reset();
    FDatabaseFiles.reset();
    LobQuery().Close();
    EndSequentialReads();
}

bool TLobExporter::HasNext()
{
    return LobQuery().Active() && !LobQuery().Eof();
}

void TLobExporter::Next()
{
    LobQuery().Next();
    ++RecNo;
}

void TLobExporter::CountTotal()
{
    CountQueryTotal();
}

void TLobExporter::ConvertOneRecord()
{
    try {
        ExportRow();
    } catch (const TError &e) {
        ++Status().ErrorCount;
        RecordError(QStringLiteral("Serial: ") + QString::number(RecNo + 1), e);
    }
}

void TLobExporter::WriteLob(const QString &sub, const QString &name)
{
    TDBQuery &q = LobQuery();
    sqlite3_stmt *stmt = q.Statement();
    const std::unique_ptr<TTargetFolder::TFile> file = FTarget->Create(sub, name);
    const int fd = file->Fd();
    if (FReader && sqlite3_column_type(stmt, FLobColumn) != SQLITE_NULL) {
        // Selected with the row: one write.
        const int type = sqlite3_column_type(stmt, FLobColumn);
        const char *bytes = type == SQLITE_BLOB ? static_cast<const char *>(sqlite3_column_blob(stmt, FLobColumn))
                                                : reinterpret_cast<const char *>(sqlite3_column_text(stmt, FLobColumn));
        WriteAll(fd, bytes, sqlite3_column_bytes(stmt, FLobColumn));
    } else if (!FReader || sqlite3_column_type(stmt, FTypeColumn) != SQLITE_NULL) {
        QFile out;
        if (!out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            throw TError(QStringLiteral("Can not write file \"") + file->Path() + QStringLiteral("\": ") + out.errorString());
        const QByteArray type = FReader
            ? QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, FTypeColumn)))
            : QByteArray();
        if (!FReader)
            q.SaveLobToStream(FLobColumn, &out);
        else if (type == "blob" || type == "text")
            FReader->Stream(sqlite3_column_int64(stmt, FRowIdColumn), &out);
    }
    file->Commit();
}

QString TLobExporter::FieldText(int index)
{
    TDBQuery &q = LobQuery();
    const TDBField &field = q.Field(index);
    // Text columns count as LOBs and are read only when asked for.
    if (field.IsLob() && field.IsNull())
        return QString::fromUtf8(q.LobBytes(index));
    return field.AsString();
}

void TLobExporter::CheckUtf8(const QString &text, int column, const QString &what)
{
    // Only a name that shows a replacement character can have lost bytes.
    if (column < 0 || !text.contains(QChar::ReplacementCharacter))
        return;
    sqlite3_stmt *stmt = LobQuery().Statement();
    const QByteArray raw(static_cast<const char *>(sqlite3_column_blob(stmt, column)), sqlite3_column_bytes(stmt, column));
    if (QString::fromUtf8(raw).toUtf8() != raw)
        throw TError(QStringLiteral("The ") + what + QStringLiteral(" of the row is not UTF-8 text (")
                     + QString::fromLatin1(raw.left(64).toHex(' '))
                     + QStringLiteral("); written with replacement characters it could replace another row's file"));
}

void TLobExporter::ExportRow()
{
    const TLobExportSession &s = *ExportSession;
    const int serial = RecNo + 1;
    try {
        const QString name = CleanName(s.NameType != 0 ? QString::number(serial) : FieldText(FNameColumn));
        const QString ext = CleanExtension(s.ExtType != 0 ? s.Ext : FieldText(FExtColumn));
        CheckUtf8(name, FNameColumn, QStringLiteral("file name"));
        CheckUtf8(ext, FExtColumn, QStringLiteral("extension"));
        CheckComponent(name, QStringLiteral("file name"));
        CheckComponent(ext, QStringLiteral("extension"));
        QString sub;
        if (s.SubFolderCreateType == 1)
            sub = GroupFolder(serial, s.SubCount);
        else if (s.SubFolderCreateType == 2)
            sub = FieldText(FSubFolderColumn);
        CheckUtf8(sub, FSubFolderColumn, QStringLiteral("sub-folder name"));
        if (s.SubFolderCreateType == 1 || s.SubFolderCreateType == 2)
            CheckComponent(sub, QStringLiteral("sub-folder name"));
        // Without an extension the name stands alone, as the original file
        // system showed it (a trailing dot was dropped there).
        const QString file = ext.isEmpty() ? name : name + QLatin1Char('.') + ext;
        if (file.isEmpty())
            throw TError(QStringLiteral("The row gives an empty file name"));
        WriteLob(sub, file);
    } catch (const TError &e) {
        throw TError(e.Message() + OnSave);
    }
}

} // namespace tarnwick
