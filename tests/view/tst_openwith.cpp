// What "Open With" asks of the desktop: file types with default
// applications, the temporary folder setting, private temporary files and
// a program started without a shell.
#include "app/registry.h"
#include "ui/uitestutil.h"
#include "view/openwith.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <sys/stat.h>

using namespace tarnwick;

namespace {

void WriteFile(const QString &path, const QByteArray &text)
{
    // Creates the missing parent folders first; QVERIFY then ends only this helper if the file
    // cannot be opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class TestOpenWith : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileTypesNeedDescriptionAndCommand();
    void entries();
    void tempFolderSetting();
    void tempFilesArePrivateAndUnique();
    void programGetsTheFileAsOneArgument();
};

void TestOpenWith::fileTypesNeedDescriptionAndCommand()
{
    QTemporaryDir dir;
    TDesktopDirs dirs;
    // The desktop folders point into the temporary folder, so only the entries written here are
    // read.
    dirs.ConfigDirs = {dir.filePath(QStringLiteral("config"))};
    dirs.ApplicationDirs = {dir.filePath(QStringLiteral("apps"))};
    WriteFile(dir.filePath(QStringLiteral("apps/viewer.desktop")),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=application/pdf;\n");
    // This entry has no Exec line, so it gives no command.
    WriteFile(dir.filePath(QStringLiteral("apps/broken.desktop")),
              "[Desktop Entry]\nType=Application\nName=Broken\nMimeType=image/png;\n");
    // Hidden=true marks this entry to be ignored.
    WriteFile(dir.filePath(QStringLiteral("apps/hidden.desktop")),
              "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden\nHidden=true\nMimeType=text/csv;\n");
    // The pdf default lists a missing entry first and viewer.desktop second; png points to the
    // entry without a command.
    WriteFile(dir.filePath(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\nimage/png=broken.desktop\napplication/pdf=missing.desktop;viewer.desktop\n");
    const QList<TFileType> types = ListFileTypes(dirs);
    // Only pdf is listed: png's default has no command and the csv entry is hidden and not a
    // default.
    QCOMPARE(types.size(), 1);
    QCOMPARE(types.first().Extension, QStringLiteral(".pdf"));
    // The missing first entry is skipped and the command comes from the second one.
    QCOMPARE(types.first().OpenCommand, QStringLiteral("viewer %f"));
    QVERIFY(!types.first().Description.isEmpty());
    const TFileType png = FileTypeOf(QStringLiteral(".png"), dirs);
    QVERIFY(png.OpenCommand.isEmpty());
    QCOMPARE(FileTypeOf(QStringLiteral(".pdf"), dirs).OpenCommand, QStringLiteral("viewer %f"));
    QVERIFY(FileTypeOf(QStringLiteral(".nosuchext"), dirs).OpenCommand.isEmpty());
}

void TestOpenWith::entries()
{
    const TFileType type{QStringLiteral("PDF document"), QStringLiteral(".pdf"), QStringLiteral("x")};
    QCOMPARE(FileTypeEntry(type), QStringLiteral("PDF document (.pdf)"));
    QCOMPARE(ExtensionOfEntry(QStringLiteral("PDF document (.pdf)")), QStringLiteral(".pdf"));
    // The extension is taken after the last dot inside the parentheses, so "(.tar.gz)" gives
    // ".gz", and the dot in "v1.2" is not used.
    QCOMPARE(ExtensionOfEntry(QStringLiteral("v1.2 archive (.tar.gz)")), QStringLiteral(".gz"));
}

void TestOpenWith::tempFolderSetting()
{
    const QString key = QStringLiteral("Software\\Corveth\\mossbank");
    // Clearing the setting makes ReadTempFolder fall back to "mossbank" under XDG_DATA_HOME, which
    // it also creates as a folder.
    WriteRegString(key, QStringLiteral("tempfolder"), QString());
    const QString folder = ReadTempFolder();
    QCOMPARE(folder, QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("mossbank")));
    QVERIFY(QFileInfo(folder).isDir());
    QTemporaryDir other;
    WriteTempFolder(other.path());
    QCOMPARE(ReadRegString(key, QStringLiteral("tempfolder")), other.path());
    QCOMPARE(ReadTempFolder(), other.path());
    WriteTempFolder(QString()); // an empty choice changes nothing
    QCOMPARE(ReadTempFolder(), other.path());
    // Clears the setting again so that later tests start from the fallback folder.
    WriteRegString(key, QStringLiteral("tempfolder"), QString());
}

void TestOpenWith::tempFilesArePrivateAndUnique()
{
    QTemporaryDir dir;
    // Builds a writer callback that puts the given bytes into the file's device.
    const auto writer = [](const QByteArray &bytes) { return [bytes](QIODevice *out) { out->write(bytes); }; };
    const QString first = WriteTempFile(dir.path(), QStringLiteral(".pdf"), writer("one"));
    const QString second = WriteTempFile(dir.path(), QStringLiteral(".pdf"), writer("two"));
    QVERIFY(first != second);
    // Names begin with "temp", end with the given extension and differ from call to call.
    QVERIFY(QFileInfo(first).fileName().startsWith(QStringLiteral("temp")));
    QVERIFY(first.endsWith(QStringLiteral(".pdf")));
    // An empty extension gives ".tmp".
    QVERIFY(WriteTempFile(dir.path(), QString(), writer("")).endsWith(QStringLiteral(".tmp")));
    QFile f(first);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("one"));
    struct stat st{};
    QCOMPARE(stat(first.toLocal8Bit().constData(), &st), 0);
    // Only the owner may read and write the file.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // A failing write leaves nothing behind.
    const int before = int(QDir(dir.path()).entryList(QDir::Files).size());
    QVERIFY_THROWS_EXCEPTION(TError, WriteTempFile(dir.path(), QStringLiteral(".x"), [](QIODevice *) {
        throw TError(QStringLiteral("disk full"));
    }));
    // The writer threw, and the file count is unchanged, so the partly written file was removed.
    QCOMPARE(int(QDir(dir.path()).entryList(QDir::Files).size()), before);
    // A folder that does not exist makes WriteTempFile throw.
    QVERIFY_THROWS_EXCEPTION(TError, WriteTempFile(dir.filePath(QStringLiteral("missing")), {}, writer("x")));
}

void TestOpenWith::programGetsTheFileAsOneArgument()
{
    QTemporaryDir dir;
    // Quotes and $HOME in the path would be changed or split if a shell read them.
    const QString folder = dir.filePath(QStringLiteral("a folder with 'quotes' and $HOME"));
    QVERIFY(QDir().mkpath(folder));
    const QString report = dir.filePath(QStringLiteral("args.txt"));
    const QString script = dir.filePath(QStringLiteral("show.sh"));
    // The script writes its argument count and first argument, each on its own line, to the report
    // file.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + report.toUtf8() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = WriteTempFile(folder, QStringLiteral(".txt"), [](QIODevice *out) { out->write("x"); });
    QVERIFY(StartProgram(script, path));
    // The program runs on its own, so the test polls until the report has been written.
    QTRY_VERIFY(QFileInfo(report).size() > 0);
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // One argument, exactly the path: neither split at spaces nor expanded.
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1\n") + path + QLatin1Char('\n'));
}

TARNWICK_UI_TEST_MAIN(TestOpenWith)
#include "tst_openwith.moc"
