#pragma once

#include "db/fieldtypes.h"
#include "lob/folderscanner.h"
#include "lob/lobconverter.h"
#include "lob/lobsql.h"

#include <QStringList>
#include <memory>

namespace tarnwick {

class TLobImportSession;

// Loads the files of a folder (tree) into a LOB column: one file is one
// record. Insert mode adds a row per file (key from the file name, content,
// optionally the file's folder); update mode replaces the LOB of the rows
// whose name column equals the key. A file that fails is counted and
// reported with its path; the run goes on.
//
// The statement is prepared once per run; each file's execution runs on its
// own. A file is bound whole from one copy in memory, except that large
// files stream into a plain column of a rowid table that no trigger, CHECK,
// generated column, index or foreign key reads (a zero-filled value is
// stored, then the file is written into it in chunks, inside a savepoint, so
// it is either stored whole or not at all). A file that changes size while
// it is stored, or exceeds SQLite's length limit, fails. With the session's CommitCount above 1, files are
// committed in groups of that many; a failing file is rolled back alone
// (its one statement, or its savepoint); a stop, a run-ending error or the
// end of the scan commits what is done. A group whose commit fails, or that
// the database rolls back by itself, counts all its files as failed.
class TLobImporter : public TLobConverter
{
public:
    explicit TLobImporter(TDBObjectFactory *factory = nullptr);
    ~TLobImporter() override;
    TARNWICK_CLASS(TLobImporter)

    // The session of the next runs (not owned); set before Execute.
    TLobImportSession *ImportSession = nullptr;

    TFieldType LobColumnType = ftUnknown;
    TFieldType NameColumnType = ftUnknown;

    // Files above this size stream into their row instead of being bound whole.
    static constexpr qint64 StreamThreshold = qint64(1) << 20;

    // The scanner of the current run (nullptr between runs).
    [[nodiscard]] const TFolderScanner *Scanner() const { return FScanner.get(); }
    // The insert or update statement of the last run.
    [[nodiscard]] const QString &Statement() const { return FStatement; }

    // Integer, word, float, currency, BCD, auto-increment and large-integer types.
    [[nodiscard]] static bool IsNumericFieldType(TFieldType type);
    // The key of a file name: the part before the first "." (the whole name
    // when it has none, or when a text column keeps extensions); for a
    // numeric column with "_" removed and checked to be a whole number in the
    // signed 64-bit range, else TError: "\"key\" can not insert to field \"field\"".
    [[nodiscard]] static QString KeyFromFileName(const QString &fileName, bool numeric, bool includeNameExt,
                                                 const QString &nameField);
    // The same for a text column, on the name's bytes.
    [[nodiscard]] static QByteArray TextKeyFromFileName(const QByteArray &fileName, bool includeNameExt);

protected:
    void DoBeforeConvert() override;
    void DoStart() override;
    void DoFinish() override;
    void DoAfterConvert() override;
    [[nodiscard]] bool HasNext() override;
    void Next() override;
    void ConvertOneRecord() override;
    void CountTotal() override;
    // Unreadable sub-folders count as failed records ahead of the files.
    [[nodiscard]] int GetRecNo() const override { return RecNo + 1 + FFolderErrors; }

private:
    class TSavepoint;

    void PrepareStatements();
    void ImportFile(int index);
    void BeginBatch();
    // Commits the open group; on failure counts its files as failed.
    void CommitBatch();
    // After a failure: when SQLite rolled the whole group back by itself,
    // its files are counted as failed.
    void CheckBatchLost();
    void FailBatch(const QString &message);

    std::unique_ptr<TFolderScanner> FScanner;
    int FFolderErrors = 0;
    std::unique_ptr<TDBQuery> FRowIdQuery;
    std::unique_ptr<TSavepoint> FBatch;
    QStringList FBatchFiles;
    QString FStatement;
    TLobColumnInfo FColumn;
    bool FUseFolder = false;
    bool FInPlace = false;
    int FCommitCount = 1;
};

} // namespace tarnwick
