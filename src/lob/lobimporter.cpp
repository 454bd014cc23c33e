#include "lob/lobimporter.h"

#include "app/rttiutil.h"
#include "db/dbdictionary.h"
#include "lob/lobsql.h"
#include "db/dbquery.h"
#include "task/lobimportsession.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Parameter names of our own: column names may hold blanks, quotes or
// brackets, which a parameter name cannot, and must never reach the
// statement's text unquoted.
const QString NameParam = QStringLiteral("name");
const QString LobParam = QStringLiteral("lob");
const QString FolderParam = QStringLiteral("folder");

const QString TruncationError = QStringLiteral("CLI0109E  String data right truncation. SQLSTATE=22001");

// A file to import, opened by its exact name bytes (which need not be
// UTF-8). A FIFO or device put in a file's place is refused, never waited on.
class TInputFile
{
public:
    TInputFile(const QByteArray &rawPath, const QString &textPath)
    {
        FFd = ::open(rawPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (FFd < 0 || ::fstat(FFd, &st) != 0)
            throw TError(QStringLiteral("Can not read file ") + textPath + QStringLiteral(": ")
                         + QString::fromLocal8Bit(strerror(errno)));
        if (!S_ISREG(st.st_mode))
            throw TError(QStringLiteral("Can not read file ") + textPath + QStringLiteral(": it is not a regular file."));
        FSize = st.st_size;
    }
    ~TInputFile()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TInputFile(const TInputFile &) = delete;
    TInputFile &operator=(const TInputFile &) = delete;
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] qint64 Size() const { return FSize; }

private:
    int FFd = -1;
    qint64 FSize = 0;
};

} // namespace

// A savepoint on the connection. Outside a transaction it starts one, and
// its release commits.
class TLobImporter::TSavepoint
{
public:
    TSavepoint(TDBConnection &connection, QString name) : FConnection(connection), FName(std::move(name))
    {
        FOwnsTransaction = sqlite3_get_autocommit(FConnection.CheckedHandle()) != 0;
        FConnection.ExecSql(QStringLiteral("SAVEPOINT ") + FName);
    }
    // Whether SQLite rolled the transaction back by itself (after a busy,
    // full or I/O error); the savepoint is gone then.
    [[nodiscard]] bool Lost() const
    {
        return FOwnsTransaction && sqlite3_get_autocommit(FConnection.CheckedHandle()) != 0;
    }
    // Raises when the release (the commit) fails; everything is rolled back then.
    void Release()
    {
        try {
            FConnection.ExecSql(QStringLiteral("RELEASE ") + FName);
        } catch (const TError &) {
            Rollback();
            throw;
        }
    }
    void Rollback() noexcept
    {
        try {
            if (Lost())
                return;
            if (FOwnsTransaction) {
                FConnection.ExecSql(QStringLiteral("ROLLBACK"));
            } else {
                FConnection.ExecSql(QStringLiteral("ROLLBACK TO ") + FName);
                FConnection.ExecSql(QStringLiteral("RELEASE ") + FName);
            }
        } catch (const std::exception &) {
        }
    }

private:
    TDBConnection &FConnection;
    QString FName;
    bool FOwnsTransaction = false;
};

TLobImporter::TLobImporter(TDBObjectFactory *factory) : TLobConverter(factory) {}

TLobImporter::~TLobImporter() = default;

bool TLobImporter::IsNumericFieldType(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

QString TLobImporter::KeyFromFileName(const QString &fileName, bool numeric, bool includeNameExt,
                                      const QString &nameField)
{
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    QString key = dot < 0 || (!numeric && includeNameExt) ? fileName : fileName.left(dot);
    if (!numeric)
        return key;
    key.remove(QLatin1Char('_'));
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = whole.match(key).hasMatch();
    if (ok)
        key.toLongLong(&ok);
    if (!ok)
        throw TError(QLatin1Char('"') + key + QStringLiteral("\" can not insert to field \"") + nameField
                     + QLatin1Char('"'));
    return key;
}

QByteArray TLobImporter::TextKeyFromFileName(const QByteArray &fileName, bool includeNameExt)
{
    const qsizetype dot = fileName.indexOf('.');
    return dot < 0 || includeNameExt ? fileName : fileName.left(dot);
}

void TLobImporter::DoBeforeConvert()
{
    if (!ImportSession)
        throw TError(QStringLiteral("The importer has no import session."));
    const TLobImportSession &s = *ImportSession;
    Session = ImportSession;
    SaveRecentSession();
    RecNo = 0;
    FScanner = std::make_unique<TFolderScanner>();
    FBatchFiles.clear();
    FCommitCount = std::max(1, s.CommitCount);

    TDBDictionary &dict = *Dictionary();
    TDBQuery &q = LobQuery();
    q.Close();
    q.SetSQL(QStringLiteral("select ") + SafeQuoteName(dict, s.LobField) + QLatin1Char(',') + SafeQuoteName(dict, s.NameField)
             + QStringLiteral(" from ") + SafeQualifiedName(dict, s.Schema, s.Table) + QStringLiteral(" where 1=0"));
    q.Open();
    LobColumnType = q.Field(0).DataType();
    NameColumnType = q.Field(1).DataType();
    q.Close();
    FColumn = ReadLobColumnInfo(Connection()->CheckedHandle(), s.Schema, s.Table, s.LobField);
    // Writing into a stored zero-filled value skips what a real INSERT or
    // UPDATE does with the value (triggers, CHECKs, generated columns,
    // indexes), so it is used only where nothing of that reads the column.
    FInPlace = FColumn.CanStream() && FColumn.InPlaceSafe && !IsMemoFieldType(LobColumnType);
    FRowIdQuery.reset();
    if (FInPlace && s.ImportType != 0) {
        FRowIdQuery = std::make_unique<TDBQuery>(Connection());
        FRowIdQuery->SetSQL(QStringLiteral("select ") + FColumn.RowIdName + QStringLiteral(" from ")
                            + SafeQualifiedName(dict, s.Schema, s.Table) + QStringLiteral(" where ")
                            + SafeQuoteName(dict, s.NameField) + QStringLiteral(" = :") + NameParam);
    }
}

void TLobImporter::PrepareStatements()
{
    const TLobImportSession &s = *ImportSession;
    TDBDictionary &dict = *Dictionary();
    FUseFolder = !s.FolderField.isEmpty() && s.FolderField != s.NameField;
    const QString table = SafeQualifiedName(dict, s.Schema, s.Table);
    QString sql;
    if (s.ImportType != 0) {
        sql = QStringLiteral("update ") + table + QStringLiteral(" set ") + SafeQuoteName(dict, s.LobField)
            + QStringLiteral(" = :") + LobParam;
        if (FUseFolder)
            sql += QLatin1Char(',') + SafeQuoteName(dict, s.FolderField) + QStringLiteral(" = :") + FolderParam;
        sql += QStringLiteral(" where ") + SafeQuoteName(dict, s.NameField) + QStringLiteral(" = :") + NameParam;
    } else {
        sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + SafeQuoteName(dict, s.NameField)
            + QLatin1Char(',') + SafeQuoteName(dict, s.LobField);
        if (FUseFolder)
            sql += QLatin1Char(',') + SafeQuoteName(dict, s.FolderField);
        sql += QStringLiteral(") values (:") + NameParam + QStringLiteral(",:") + LobParam;
        if (FUseFolder)
            sql += QStringLiteral(",:") + FolderParam;
        sql += QLatin1Char(')');
    }
    FStatement = sql;
    TDBQuery &q = LobQuery();
    q.Close();
    q.SetSQL(sql);
    // Preparing now makes a statement that cannot work end the run at once.
    (void)q.ParamNames();
    if (FRowIdQuery)
        (void)FRowIdQuery->ParamNames();
}

void TLobImporter::DoStart()
{
    const TLobImportSession &s = *ImportSession;
    // A blank folder would scan the whole file system from "/"; one that is
    // missing is a mistake in the task, not a folder without files.
    const QString folder = s.LoadFolder.trimmed();
    if (folder.isEmpty())
        throw TError(QStringLiteral("No source folder (LoadFolder) is given."));
    if (!QFileInfo(folder).isDir())
        throw TError(QStringLiteral("The source folder (LoadFolder) \"") + folder
                     + QLatin1String(QFileInfo::exists(folder) ? "\" is not a folder." : "\" does not exist."));
    PrepareStatements();
    FScanner->Reset();
    FScanner->SetFolder(s.LoadFolder + QLatin1Char('/'));
    FScanner->SetMask(TFolderScanner::MaskForExtension(s.Ext));
    FScanner->SetIncludeSubFolders(s.IncludeSubFolder);
    FScanner->Scan();
    const QList<TFolderScanner::TFolderError> &errors = FScanner->Errors();
    if (!errors.isEmpty() && errors.first().Folder == FScanner->Folder())
        throw TError(QStringLiteral("Can not read the source folder \"") + folder + QStringLiteral("\": ")
                     + errors.first().Reason);
    FFolderErrors = int(errors.size());
    TLobConverter::DoStart();
    // A sub-folder that cannot be read fails like a file: the run goes on,
    // and its result says that not everything was imported.
    for (const TFolderScanner::TFolderError &e : errors) {
        ++Status().ErrorCount;
        RecordError(e.Folder.chopped(1), TError(QStringLiteral("Can not read this folder: ") + e.Reason));
    }
}

void TLobImporter::CountTotal()
{
    Status().TotalCount = FScanner->FileCount() + FFolderErrors;
}

bool TLobImporter::HasNext()
{
    return FScanner && RecNo < FScanner->FileCount();
}

void TLobImporter::Next()
{
    ++RecNo;
}

void TLobImporter::ConvertOneRecord()
{
    const QString path = FScanner->Files().at(RecNo);
    try {
        if (FCommitCount > 1 && !FBatch)
            BeginBatch();
        ImportFile(RecNo);
        if (FBatch)
            FBatchFiles << path;
    } catch (const TError &e) {
        ++Status().ErrorCount;
        QString context = path;
        if (e.Message().contains(TruncationError))
            context += QStringLiteral("\r\nThe LOB file size is big then LOB Max Column Size.\r\n");
        RecordError(context, e);
        CheckBatchLost();
    }
    if (FBatch && FBatchFiles.size() >= FCommitCount)
        CommitBatch();
}

void TLobImporter::ImportFile(int index)
{
    const TLobImportSession &s = *ImportSession;
    const QString textPath = FScanner->Files().at(index);
    const qsizetype slash = textPath.lastIndexOf(QLatin1Char('/'));
    const bool numeric = IsNumericFieldType(NameColumnType);
    const QString key = KeyFromFileName(textPath.mid(slash + 1), numeric, s.IncludeNameExt, s.NameField);
    // Text keys and folders keep the name's own bytes: names that are not
    // UTF-8 must neither change nor collide.
    const QByteArray &rawPath = FScanner->RawFiles().at(index);
    const qsizetype rawSlash = rawPath.lastIndexOf('/');
    const auto bindKey = [&](TDBQuery &query) {
        if (numeric)
            query.SetParamText(NameParam, key);
        else
            query.SetParamTextBytes(NameParam, TextKeyFromFileName(rawPath.mid(rawSlash + 1), s.IncludeNameExt));
    };
    const TInputFile file(FScanner->RawFiles().at(index), textPath);
    sqlite3 *db = Connection()->CheckedHandle();
    const qint64 limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    if (file.Size() > limit)
        throw TError(QStringLiteral("The file is ") + QString::number(file.Size())
                     + QStringLiteral(" bytes long, more than SQLite's limit for one value (") + QString::number(limit)
                     + QStringLiteral(" bytes)."));
    const bool memo = IsMemoFieldType(LobColumnType);
    const bool inPlace = FInPlace && file.Size() > StreamThreshold;

    // The statement stays prepared for the whole run; only its parameters change.
    TDBQuery &q = LobQuery();
    bindKey(q);
    if (FUseFolder)
        q.SetParamTextBytes(FolderParam, rawPath.left(std::max<qsizetype>(rawSlash, 1)));
    if (!inPlace) {
        // One copy of the file in memory, bound as it stands; SQLite copies
        // it once more into the row it builds. A single statement needs no
        // savepoint: when it fails only its own changes are undone.
        QByteArray bytes(qsizetype(file.Size()), Qt::Uninitialized);
        ReadWholeFile(file.Fd(), file.Size(), bytes.data(), textPath);
        q.SetParamStatic(LobParam, bytes.constData(), bytes.size(), memo);
        try {
            q.ExecSQL();
        } catch (...) {
            q.SetParamNull(LobParam);
            throw;
        }
        q.SetParamNull(LobParam);
        return;
    }
    // A zero-filled value, then the file written into each changed row in
    // chunks: stored whole or not at all. The savepoint comes first, so no
    // other connection can add a matching row between the two steps. The
    // stream scope outlives the savepoint, which may be the commit.
    const TStreamWriteScope stream(db, FColumn.Schema, file.Size());
    TSavepoint savepoint(*Connection(), QStringLiteral("lob_import_file"));
    try {
        QList<qint64> rowIds;
        if (FRowIdQuery) {
            bindKey(*FRowIdQuery);
            for (FRowIdQuery->Open(); !FRowIdQuery->Eof(); FRowIdQuery->Next())
                rowIds << FRowIdQuery->Field(0).AsInteger();
            FRowIdQuery->Close();
        }
        q.SetParamZeroBlob(LobParam, file.Size());
        const qint64 changed = q.ExecSQL();
        if (!FRowIdQuery && changed > 0)
            rowIds << sqlite3_last_insert_rowid(db);
        for (const qint64 rowid : std::as_const(rowIds))
            WriteFileToBlob(db, FColumn.Schema, s.Table.trimmed(), s.LobField, rowid, file.Fd(), file.Size(), textPath);
        savepoint.Release();
    } catch (...) {
        savepoint.Rollback();
        throw;
    }
}

void TLobImporter::BeginBatch()
{
    FBatch = std::make_unique<TSavepoint>(*Connection(), QStringLiteral("lob_import_batch"));
    FBatchFiles.clear();
}

void TLobImporter::CommitBatch()
{
    if (!FBatch)
        return;
    std::unique_ptr<TSavepoint> batch = std::move(FBatch);
    try {
        batch->Release();
        FBatchFiles.clear();
    } catch (const TError &e) {
        FailBatch(e.Message());
    }
}

void TLobImporter::CheckBatchLost()
{
    if (FBatch && FBatch->Lost()) {
        FBatch.reset();
        FailBatch(QStringLiteral("The transaction was rolled back by the database; this file was not stored."));
    }
}

void TLobImporter::FailBatch(const QString &message)
{
    const QStringList lost = FBatchFiles;
    FBatchFiles.clear();
    for (const QString &path : lost) {
        ++Status().ErrorCount;
        RecordError(path, TError(message));
    }
}

void TLobImporter::DoFinish()
{
    // Counts must include the last group's fate before the summary.
    if (FBatch) {
        const int before = Status().ErrorCount;
        CommitBatch();
        Status().ConvertedCount = std::max(0, Status().ConvertedCount - (Status().ErrorCount - before));
    }
    TLobConverter::DoFinish();
}

void TLobImporter::DoAfterConvert()
{
    if (FBatch) {
        try {
            CommitBatch();
        } catch (const std::exception &) {
        }
    }
    FBatch.reset();
    FRowIdQuery.reset();
    LobQuery().Close();
    FScanner.reset();
}

} // namespace tarnwick
