/*
 * Exercises the settings layer with Qt Test: INI files read and rewritten through TIniFile and
 * parsed in memory by TIniDocument, the per-user key store behind TRegistry, the application
 * settings loaded by LoadAppSettings, and small file, text, folder, command and port helpers. Each
 * slot builds its input in a QTemporaryDir or in the store under the test's HOME, then checks
 * returned values, file bytes or file modes. The binary also serves as its own child process: main
 * runs RunStoreWriter when given --store-writer, and twoWritersLoseNothing starts two such
 * children at once. Slots run in declaration order and share the one store file, so
 * corruptStoreKeepsWhatItHeld can read a value a child wrote earlier.
 */
#include "app/appsettings.h"
#include "app/inifile.h"
#include "app/registry.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QStringEncoder>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Returns an empty array when the file cannot be opened, so a missing or unreadable file compares
// equal to an empty expectation.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns only from this void helper on failure; the failure is still recorded, but the
// caller goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Store key shared by the writer children, storeValuesAndKeys, passwordFilesAreOwnerOnly and
// corruptStoreKeepsWhatItHeld; backslashes separate its segments.
const QString TestKey = QStringLiteral("Software\\Corveth\\Test");

// Child-process mode: write `count` values named tag + i into the store.
int RunStoreWriter(const QString &tag, int count)
{
    // Each child has its own TRegistry, so the two writers share nothing but the store file.
    TRegistry reg;
    // Exit code 3 tells the parent the key could not be opened or created; 0 means all values were
    // written, e.g. tag "a" and count 60 give a0=v0 up to a59=v59.
    if (!reg.OpenKey(TestKey, true))
        return 3;
    // Values go in one write at a time, which gives the other writer many chances to interleave
    // with this one.
    for (int i = 0; i < count; ++i)
        reg.WriteString(tag + QString::number(i), QStringLiteral("v") + QString::number(i));
    return 0;
}

} // namespace

// Slots run in declaration order, and storeValuesAndKeys and twoWritersLoseNothing leave values in
// the store that later slots read.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every folder lookup must land in the test's own HOME.
        QVERIFY(QDir::homePath().contains(QStringLiteral("testhome")));
        // The store must also resolve under HOME, or the slots below would write outside the
        // test's folder.
        QVERIFY(TRegistry::StorePath().startsWith(QDir::homePath()));
    }

    void iniRewriteKeepsEverythingElse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("task.ini"));
        // CR LF line ends, comments, a blank line, a padded value and a value holding a second '='
        // must all come through the rewrites below.
        WriteAll(path, "; leading comment\r\n[Export]\r\nTable = docs \r\nWhere=a=b\r\n\r\n[Other]\r\n"
                       "; inside\r\nkey=1\r\n");
        TIniFile ini(path);
        // Section and key names match without regard to case, and the value is trimmed: "Table =
        // docs " reads as "docs".
        QCOMPARE(ini.ReadString(QStringLiteral("export"), QStringLiteral("TABLE"), QString()), QStringLiteral("docs"));
        // Only the first '=' splits key from value, so "Where=a=b" yields "a=b".
        QCOMPARE(ini.ReadString(QStringLiteral("Export"), QStringLiteral("Where"), QString()), QStringLiteral("a=b"));
        QCOMPARE(ini.ReadString(QStringLiteral("Export"), QStringLiteral("Missing"), QStringLiteral("d")),
                 QStringLiteral("d"));
        // Rewriting an existing key replaces its line with the key name as now written and no
        // padding, while the section header keeps its spelling "Export".
        ini.WriteString(QStringLiteral("EXPORT"), QStringLiteral("table"), QStringLiteral("files"));
        // A new key goes after the last key of its section, before the blank line that separates
        // it from [Other].
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("New"), QStringLiteral("x"));
        // A new section is appended at the end, using the file's CR LF line ends.
        ini.WriteInteger(QStringLiteral("Third"), QStringLiteral("n"), 42);
        QCOMPARE(ReadAll(path),
                 QByteArray("; leading comment\r\n[Export]\r\ntable=files\r\nWhere=a=b\r\nNew=x\r\n\r\n[Other]\r\n"
                            "; inside\r\nkey=1\r\n[Third]\r\nn=42\r\n"));
        // Deleting a key and erasing a section also match names without regard to case.
        ini.DeleteKey(QStringLiteral("export"), QStringLiteral("where"));
        ini.EraseSection(QStringLiteral("other"));
        // Section names come back as spelled in the file, in file order.
        QCOMPARE(ini.ReadSections(), (QStringList{QStringLiteral("Export"), QStringLiteral("Third")}));
        // Key names come back in file order, the rewritten one as last written ("table").
        QCOMPARE(ini.ReadSection(QStringLiteral("Export")), (QStringList{QStringLiteral("table"), QStringLiteral("New")}));
    }

    // Line splitting at the edges: no final line end, empty lines, a CR that
    // ends no line, and what counts as a section, a key or neither. Each text
    // must also come back byte for byte.
    void iniLinesAtTheEdges_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("keys"); // of section "S"
        QTest::newRow("empty") << QByteArray() << QStringList() << QStringList();
        QTest::newRow("one newline") << QByteArray("\n") << QStringList() << QStringList();
        QTest::newRow("no final newline") << QByteArray("[S]\nk=1") << QStringList{"S"} << QStringList{"k"};
        QTest::newRow("no final CR LF") << QByteArray("[S]\r\nk=1\r\nj=2") << QStringList{"S"} << QStringList{"k", "j"};
        QTest::newRow("empty lines kept") << QByteArray("\n[S]\n\nk=1\n\n") << QStringList{"S"} << QStringList{"k"};
        // A CR not followed by LF belongs to the value and does not end the line.
        QTest::newRow("lone CR in a value") << QByteArray("[S]\nk=a\rb\n") << QStringList{"S"} << QStringList{"k"};
        // Text after the closing bracket is ignored, and blanks around section and key names are
        // trimmed.
        QTest::newRow("names trimmed") << QByteArray("  [ S ] tail\n  k  = 1\n") << QStringList{"S"} << QStringList{"k"};
        // Comment lines, even after blanks, lines with an empty name before '=', and lines without
        // '=' give no key but are still kept for Serialize.
        QTest::newRow("comment, no name, no =")
            << QByteArray("[S]\n;k=1\n  ;j=2\n=3\n  =4\nplain\n") << QStringList{"S"} << QStringList();
        // "[S" without a closing bracket and "]x" are neither sections nor keys; the keys under
        // the real [S] still belong to it.
        QTest::newRow("not a section") << QByteArray("[S\n]x\n[S]\nk=1\n") << QStringList{"S"} << QStringList{"k"};
        // UTF-16 LE text after a byte-order mark: Parse must detect the encoding, and Serialize
        // must write the same bytes back.
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        QTest::newRow("UTF-16, CR LF, no final line end")
            << QByteArray("\xFF\xFE") + QByteArray(utf16(u"[S]\r\nk=1\r\nj=a\rb")) << QStringList{"S"} << QStringList{"k", "j"};
    }

    void iniLinesAtTheEdges()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, keys);
        // Works on bytes in memory; TIniDocument parses and serializes without a file.
        const TIniDocument doc = TIniDocument::Parse(text);
        QCOMPARE(doc.Sections(), sections);
        // A section that is absent gives an empty key list, as in the "empty" row.
        QCOMPARE(doc.Keys(QStringLiteral("S")), keys);
        // The round trip must be exact, including empty lines and a missing final line end.
        QCOMPARE(doc.Serialize(), text);
    }

    void iniTypedValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInteger");
        QTest::addColumn<bool>("asBool");
        // asInteger is what ReadInteger returns with default 7; asBool is what ReadBool returns
        // with default true.
        QTest::newRow("one") << "1" << 1 << true;
        QTest::newRow("zero") << "0" << 0 << false;
        // ReadBool counts any non-zero number as true, so "-1" reads as true.
        QTest::newRow("minus one") << "-1" << -1 << true;
        QTest::newRow("text") << "yes" << 7 << true; // default 7 is non-zero
        // Blanks around a number are ignored: "  12 " reads as 12.
        QTest::newRow("blank padded") << "  12 " << 12 << true;
    }

    void iniTypedValues()
    {
        QFETCH(QString, stored);
        QFETCH(int, asInteger);
        QFETCH(bool, asBool);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.ini"));
        // The stored text is written as UTF-8 after "k=", with an LF line end.
        WriteAll(path, "[S]\nk=" + stored.toUtf8() + "\n");
        TIniFile ini(path);
        QCOMPARE(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 7), asInteger);
        QCOMPARE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("k"), true), asBool);
    }

    void iniLongValuesAndEncodings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.ini"));
        // 400000 characters, more than either reader returns.
        const QString value(400000, QLatin1Char('q'));
        // A temporary TIniFile writes the whole value, creating the file as it does so.
        TIniFile(path).WriteString(QStringLiteral("Export"), QStringLiteral("Query"), value);
        // TMyIniFile is expected to return the first 307200 characters and TIniFile only 2047, so
        // the file holds more than TIniFile reads back.
        QCOMPARE(TMyIniFile(path).ReadString(QStringLiteral("Export"), QStringLiteral("Query"), QString()).size(),
                 qsizetype(307200));
        QCOMPARE(TIniFile(path).ReadString(QStringLiteral("Export"), QStringLiteral("Query"), QString()).size(),
                 qsizetype(2047));
        // A new file is LF and UTF-8 without a mark.
        QVERIFY(!ReadAll(path).contains('\r'));

        // A byte-order mark is honoured and kept on rewrite.
        const QString bom = dir.filePath(QStringLiteral("bom.ini"));
        // A UTF-8 mark, CR LF line ends and a non-ASCII value.
        WriteAll(bom, QByteArray("\xEF\xBB\xBF[S]\r\nname=Zoë\r\n"));
        TIniFile b(bom);
        QCOMPARE(b.ReadString(QStringLiteral("S"), QStringLiteral("name"), QString()), QStringLiteral("Zoë"));
        b.WriteString(QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("1"));
        // The rewrite keeps the mark and the existing CR LF line ends, and appends the new key to
        // [S].
        QCOMPARE(ReadAll(bom), QByteArray("\xEF\xBB\xBF[S]\r\nname=Zoë\r\nx=1\r\n"));

        // A value is one line: a line break cannot create a key.
        b.WriteString(QStringLiteral("S"), QStringLiteral("multi"), QStringLiteral("a\nevil=1"));
        QVERIFY(!b.ValueExists(QStringLiteral("S"), QStringLiteral("evil")));
    }

    void unreadableIniIsNotReplaced()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.ini"));
        WriteAll(path, "[A]\nkeep=1\n");
        // Write permission only, for the owner: the file can be opened for writing but not for
        // reading.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        TIniFile ini(path);
        // A read that cannot open the file returns the default instead of throwing.
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("keep"), QStringLiteral("def")), QStringLiteral("def"));
        // The write must throw TError instead of rewriting from an empty read, which would drop
        // keep=1 from [A].
        QVERIFY_THROWS_EXCEPTION(TError, ini.WriteString(QStringLiteral("A"), QStringLiteral("other"), QStringLiteral("2")));
        // Read permission is restored so ReadAll can check that the bytes are untouched.
        QFile::setPermissions(path, QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        QCOMPARE(ReadAll(path), QByteArray("[A]\nkeep=1\n"));
    }

    void storeValuesAndKeys()
    {
        // A missing value is created empty by ReadRegString.
        QCOMPARE(ReadRegString(TestKey, QStringLiteral("Absent")), QString());
        TRegistry reg;
        // Succeeds because ReadRegString has just left the value "Absent", and with it its key, in
        // the store.
        QVERIFY(reg.OpenKey(TestKey, false));
        QVERIFY(reg.ValueExists(QStringLiteral("Absent")));

        // Key segments may hold "/" and any text; values keep their kind.
        const QString logon = QStringLiteral("Software\\Corveth\\SqliteList\\/home/u/my db=1;[x].sqlite");
        QVERIFY(reg.OpenKey(logon, true));
        // Leading and trailing blanks, quotes and a line break must come back unchanged.
        reg.WriteString(QStringLiteral("Database"), QStringLiteral(" /home/u/\"quoted\"\nline "));
        reg.WriteInteger(QStringLiteral("Save Password"), 1);
        // A value name starting with '=' and holding ';', and a value that looks percent-encoded,
        // are stored literally.
        reg.WriteString(QStringLiteral("=odd;name"), QStringLiteral("%41"));
        TRegistry again;
        QVERIFY(again.OpenKey(logon, false));
        // Value names match without regard to case: "database" finds "Database".
        QCOMPARE(again.ReadString(QStringLiteral("database")), QStringLiteral(" /home/u/\"quoted\"\nline "));
        QCOMPARE(again.ReadInteger(QStringLiteral("Save Password")), 1);
        // An integer value of 1 reads as true.
        QVERIFY(again.ReadBool(QStringLiteral("Save Password")));
        QCOMPARE(again.ReadString(QStringLiteral("=odd;name")), QStringLiteral("%41"));
        // ReadInteger throws TError both for a value stored as a string and for a missing value,
        // instead of returning a default.
        QVERIFY_THROWS_EXCEPTION(TError, again.ReadInteger(QStringLiteral("Database")));
        QVERIFY_THROWS_EXCEPTION(TError, again.ReadInteger(QStringLiteral("Nothing")));
        QVERIFY(again.GetValueNames().contains(QStringLiteral("=odd;name")));

        TRegistry list;
        QVERIFY(list.OpenKey(QStringLiteral("Software\\Corveth\\SqliteList"), false));
        // The one subkey is listed by its own segment name, not by its full path.
        QCOMPARE(list.GetKeyNames(), QStringList{QStringLiteral("/home/u/my db=1;[x].sqlite")});
        // DeleteKey takes the full path, called here on the parent key's TRegistry.
        QVERIFY(list.DeleteKey(logon));
        QVERIFY(list.GetKeyNames().isEmpty());
        // Opening without create fails for a key that does not exist.
        QVERIFY(!reg.OpenKey(QStringLiteral("Software\\Nope"), false));
    }

    // One read serves a run of reads; a write inside reaches the store and
    // the reads after it.
    void snapshotSeesItsOwnWrites()
    {
        const QString key = QStringLiteral("Software\\Corveth\\Snapshot");
        TRegistry reg;
        reg.Snapshot([&] {
            QVERIFY(reg.OpenKey(key, true));
            QVERIFY(!reg.ValueExists(QStringLiteral("v")));
            reg.WriteString(QStringLiteral("v"), QStringLiteral("1"));
            QCOMPARE(reg.ReadString(QStringLiteral("v")), QStringLiteral("1"));
            // A nested Snapshot is allowed; its delete must be seen by the outer run afterwards.
            reg.Snapshot([&] { QVERIFY(reg.DeleteValue(QStringLiteral("v"))); });
            QVERIFY(!reg.ValueExists(QStringLiteral("v")));
            reg.WriteInteger(QStringLiteral("n"), 7);
        });
        // A fresh TRegistry outside the snapshot sees the final state: "v" deleted and "n"
        // written.
        TRegistry after;
        QVERIFY(after.OpenKey(key, false));
        QCOMPARE(after.GetValueNames(), QStringList{QStringLiteral("n")});
        QCOMPARE(after.ReadInteger(QStringLiteral("n")), 7);
    }

    void twoWritersLoseNothing()
    {
        const int count = 60;
        QList<QProcess *> writers;
        for (const QString &tag : {QStringLiteral("a"), QStringLiteral("b")}) {
            // Parented to the test object, so the QProcess objects are deleted with it.
            auto *p = new QProcess(this);
            // Both children run this binary in --store-writer mode at the same time, each writing
            // 60 values under TestKey.
            p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--store-writer"), tag, QString::number(count)});
            writers.append(p);
        }
        for (QProcess *p : writers) {
            // Up to 60000 ms per child, so a hung writer fails the slot instead of stalling the
            // run.
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        TRegistry reg;
        QVERIFY(reg.OpenKey(TestKey, false));
        // Each of the 120 values must be present; an update lost between the two writers' rewrites
        // of the store would show as a mismatch.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(reg.ReadString(QStringLiteral("a%1").arg(i)), QStringLiteral("v%1").arg(i));
            QCOMPARE(reg.ReadString(QStringLiteral("b%1").arg(i)), QStringLiteral("v%1").arg(i));
        }
    }

    void corruptStoreKeepsWhatItHeld()
    {
        const QString path = TRegistry::StorePath();
        const QByteArray original = ReadAll(path);
        // Control bytes, bytes invalid as UTF-8 and an unterminated section header are appended to
        // the valid store.
        QByteArray garbage = original + "\x01\x02 binary \xff\xfe junk\n[Software\\Corveth\\Odd\n";
        WriteAll(path, garbage);
        // The next write must go through despite the unreadable text.
        WriteRegString(QStringLiteral("Software\\Corveth\\After"), QStringLiteral("v"), QStringLiteral("1"));
        QCOMPARE(ReadRegString(QStringLiteral("Software\\Corveth\\After"), QStringLiteral("v")), QStringLiteral("1"));
        // Invalid text could not survive a rewrite: the original bytes are kept beside it.
        QCOMPARE(ReadAll(path + QStringLiteral(".bad")), garbage);
        // The readable text around the bad bytes stays in the store.
        QVERIFY(ReadAll(path).contains("binary"));
        // a1, written by a child in twoWritersLoseNothing, is still there, so the valid part of
        // the old store was kept.
        QCOMPARE(ReadRegString(TestKey, QStringLiteral("a1")), QStringLiteral("v1"));
    }

    // The store and the INI files the program creates may hold stored
    // passwords: only their owner may read them. A file the user made keeps
    // its mode, also through a symbolic link.
    void passwordFilesAreOwnerOnly()
    {
        // Permission bits of a path, following symbolic links, or -1 when stat fails.
        auto mode = [](const QString &path) {
            struct stat st = {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const QString store = TRegistry::StorePath();
        WriteRegString(TestKey, QStringLiteral("x"), QStringLiteral("1"));
        ::chmod(QFile::encodeName(store).constData(), 0644);
        // The store was just made readable by group and others; the next write must bring it back
        // to 0600.
        WriteRegString(TestKey, QStringLiteral("x"), QStringLiteral("2"));
        QCOMPARE(mode(store), 0600);

        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("new.ini"));
        // A file that the program creates itself gets 0600.
        TIniFile(fresh).WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(mode(fresh), 0600);

        const QString users = dir.filePath(QStringLiteral("users.ini"));
        WriteAll(users, "[A]\nk=1\n");
        ::chmod(QFile::encodeName(users).constData(), 0664);
        const QString link = dir.filePath(QStringLiteral("link.ini"));
        QVERIFY(QFile::link(users, link));
        // One write through the real path and one through the link: both must keep 0664, and the
        // write through the link must land in users.ini.
        TIniFile(users).WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("2"));
        TIniFile(link).WriteString(QStringLiteral("A"), QStringLiteral("j"), QStringLiteral("3"));
        QCOMPARE(mode(users), 0664);
        // The link must not be replaced by a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(users), QByteArray("[A]\nk=2\nj=3\n"));
        // Exactly new.ini, users.ini and link.ini: no backup or temporary file is left beside
        // them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
    }

    void appSettingsDefaultsAndPersistence()
    {
        TRegistry reg;
        reg.OpenKey(AppRegKey, true);
        // No NotShowLaunch value and no config.ini, so the values checked next are what
        // LoadAppSettings gives on a fresh start.
        reg.DeleteValue(QStringLiteral("NotShowLaunch"));
        QFile::remove(ConfigIniPath());
        TTarnwickSettings::UseLobValueAsName = true;
        LoadAppSettings();
        // A missing config.ini leaves the previous (default) value alone.
        QVERIFY(TTarnwickSettings::UseLobValueAsName);
        // Reset to false so that the first Save below writes false.
        TTarnwickSettings::UseLobValueAsName = false;
        QVERIFY(TAppSettings::ShowLaunch);
        // LoadAppSettings created the missing NotShowLaunch as an empty string, and an empty value
        // leaves the launch dialog shown.
        QVERIFY(reg.ValueExists(QStringLiteral("NotShowLaunch")));
        QCOMPARE(reg.ReadString(QStringLiteral("NotShowLaunch")), QString());
        // The test pins the default PassPhrase to exactly this text.
        QCOMPARE(TSecuritySettings::PassPhrase, QStringLiteral("80976"));
        QVERIFY(TDBImportSettings::DefaultFieldType.isEmpty());

        // The first Save creates config.ini; the second overwrites the value with true.
        TTarnwickSettings::Save();
        QVERIFY(QFile::exists(ConfigIniPath()));
        TTarnwickSettings::UseLobValueAsName = true;
        TTarnwickSettings::Save();
        // Written straight into config.ini, bypassing the settings classes, to check that loading
        // reads it from the file.
        TIniFile(ConfigIniPath()).WriteString(QStringLiteral("DBImport"), QStringLiteral("DefaultFieldType"),
                                              QStringLiteral("TEXT"));
        TAppSettings::ShowLaunch = false;
        TAppSettings::Save();
        // ShowLaunch false is stored inverted, as NotShowLaunch "-1".
        QCOMPARE(reg.ReadString(QStringLiteral("NotShowLaunch")), QStringLiteral("-1"));
        // Both values are set to the opposite of what was saved, so the checks after the load
        // prove that it read them.
        TTarnwickSettings::UseLobValueAsName = false;
        TAppSettings::ShowLaunch = true;
        LoadAppSettings();
        QVERIFY(TTarnwickSettings::UseLobValueAsName);
        QVERIFY(!TAppSettings::ShowLaunch);
        QCOMPARE(TDBImportSettings::DefaultFieldType, QStringLiteral("TEXT"));

        // Neither a number nor True: the dialog is shown.
        reg.WriteString(QStringLiteral("NotShowLaunch"), QStringLiteral("maybe"));
        TAppSettings::Load();
        QVERIFY(TAppSettings::ShowLaunch);
        // "True" as text counts like a non-zero number and hides the dialog.
        reg.WriteString(QStringLiteral("NotShowLaunch"), QStringLiteral("True"));
        TAppSettings::Load();
        QVERIFY(!TAppSettings::ShowLaunch);
    }

    void folders()
    {
        // The folder comes back with a trailing slash, lies under HOME and exists after the call.
        const QString folder = GetAppDataFolder(QStringLiteral("Tarnwick"));
        QVERIFY(folder.endsWith(QStringLiteral("/Tarnwick/")));
        QVERIFY(folder.startsWith(QDir::homePath()));
        QVERIFY(QDir(folder).exists());
        QCOMPARE(GetExceptionLogPath(QStringLiteral("Tarnwick")), folder + QStringLiteral("exception.log"));
        // Unlike GetAppDataFolder, the documents folder has no trailing slash.
        QVERIFY(!GetDocumentsFolder().endsWith(QLatin1Char('/')));

        // A data folder below a plain file cannot be created.
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("file"));
        WriteAll(blocker, "x");
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // With XDG_DATA_HOME set to a regular file, the folder below it cannot be made, and the
        // error names the full path.
        qputenv("XDG_DATA_HOME", blocker.toUtf8());
        try {
            GetAppDataFolder(QStringLiteral("Tarnwick"));
            // Reached only when no TError was thrown.
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot create \"%1/Tarnwick\"").arg(blocker));
        }
        qputenv("XDG_DATA_HOME", saved);
    }

    void textFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        // A final CR LF is added when the last line lacks one: "a\r\nb" becomes "a\r\nb\r\n".
        WriteTextFile(QStringLiteral("a\r\nb"), path);
        QCOMPARE(ReadAll(path), QByteArray("a\r\nb\r\n"));
        WriteAll(path, "one\ntwo");
        // ReadTextFile turns LF into CR LF and adds a final line end.
        QCOMPARE(ReadTextFile(path), QStringLiteral("one\r\ntwo\r\n"));
        // The explicit length of 8 keeps the embedded zero bytes, which a C string would cut
        // short.
        WriteAll(path, QByteArray("\xFF\xFEh\0i\0\n\0", 8));
        // The same conversion applies to UTF-16 input with a byte-order mark.
        QCOMPARE(ReadTextFile(path), QStringLiteral("hi\r\n"));
        // GetFileSize counts bytes on disk, mark included, not characters.
        QCOMPARE(GetFileSize(path), qint64(8));
        // An empty string means writable; a non-empty one gives the reason it is not.
        QCOMPARE(CheckFileWritable(path), QString());
        QVERIFY(!CheckFileWritable(dir.filePath(QStringLiteral("no/such/dir/x"))).isEmpty());
        // A missing file throws TError instead of giving an empty text.
        QVERIFY_THROWS_EXCEPTION(TError, ReadTextFile(dir.filePath(QStringLiteral("missing"))));
    }

    void textHelpers()
    {
        QStringList list;
        // The text is trimmed at its two ends before splitting, so blanks inside pieces stay and a
        // trailing separator gives an empty last piece; each call replaces the list's contents.
        SplitText(QStringLiteral("  a , b,c,  "), QStringLiteral(","), list);
        QCOMPARE(list, (QStringList{QStringLiteral("a "), QStringLiteral(" b"), QStringLiteral("c"), QString()}));
        SplitText(QStringLiteral("abc"), QStringLiteral(";"), list);
        QCOMPARE(list, QStringList{QStringLiteral("abc")});
        // Both split at the first separator; with no separator, both return an empty string.
        QCOMPARE(TextAfter(QStringLiteral("a=b=c"), QStringLiteral("=")), QStringLiteral("b=c"));
        QCOMPARE(TextBefore(QStringLiteral("a=b=c"), QStringLiteral("=")), QStringLiteral("a"));
        QCOMPARE(TextAfter(QStringLiteral("abc"), QStringLiteral("=")), QString());
        QCOMPARE(TextBefore(QStringLiteral("abc"), QStringLiteral("=")), QString());
        // Dropping more characters than the text holds gives an empty string, not an error.
        QCOMPARE(DropLastChars(QStringLiteral("abc"), 2), QStringLiteral("a"));
        QCOMPARE(DropLastChars(QStringLiteral("abc"), 5), QString());
        // Only one trailing backslash is removed: two become one.
        QCOMPARE(RemoveTrailingChar(QStringLiteral("a\\\\"), QLatin1Char('\\')), QStringLiteral("a\\"));
        QCOMPARE(RemoveTrailingChar(QStringLiteral("ab"), QLatin1Char('\\')), QStringLiteral("ab"));
        QCOMPARE(StripLeadingDot(QStringLiteral(".png")), QStringLiteral("png"));
        QCOMPARE(StripLeadingDot(QStringLiteral("png")), QStringLiteral("png"));
    }

    void commandsAndPorts()
    {
        QTemporaryDir dir;
        // The command runs in the given folder; output of both streams is returned, stdout's line
        // first here, and pwd prints the canonical path.
        QCOMPARE(RunCommand(QStringLiteral("pwd; echo err >&2"), dir.path()),
                 QDir(dir.path()).canonicalPath() + QStringLiteral("\nerr\n"));
        // A non-zero exit status gives an empty result.
        QCOMPARE(RunCommand(QStringLiteral("exit 3"), dir.path()), QString());
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // sin_port stays 0 from the zero initialiser, so the kernel picks a free port, which
        // getsockname reads back.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(fd, 1), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        const int port = ntohs(addr.sin_port);
        // Seen while the socket listens, and no longer once it is closed.
        QVERIFY(IsPortListening(port));
        ::close(fd);
        QVERIFY(!IsPortListening(port));
    }
};

int main(int argc, char **argv)
{
    // Child mode for twoWritersLoseNothing: exactly three arguments after the program name.
    if (argc == 4 && QByteArray(argv[1]) == "--store-writer") {
        QCoreApplication app(argc, argv);
        return RunStoreWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings.moc"
