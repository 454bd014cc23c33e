/*
 * Tests the folder scanner by building small trees in temporary folders with raw POSIX calls, then
 * comparing what Scan reports. The scanner is set up with SetFolder, SetMask and
 * SetIncludeSubFolders, and Scan fills Files, RawFiles, FileCount and Errors. Reset empties those
 * results so the same object can scan again. Paths are compared relative to the temporary root, so
 * each expected list also fixes the order. The cases cover that order, mask matching, names that
 * are not valid UTF-8, links and special files, and a folder that does not exist.
 */
#include "lob/folderscanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Creates a file by its raw name bytes (which need not be UTF-8).
void MakeFile(const QByteArray &path, const QByteArray &content = "x")
{
    // Going through open() rather than QFile keeps the name bytes exactly as given, so a name that
    // is not valid UTF-8 can still be created.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Inside this void helper QVERIFY2 returns only from the helper; the failure is still
    // recorded, with the path as its message.
    QVERIFY2(fd >= 0, path.constData());
    // A single write must store every byte; a short write counts as a failure.
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

// Cuts the root and the separator after it from each scanned path. For example, root /tmp/x and
// /tmp/x/a/1.bin give a/1.bin. Every path is assumed to start with root.
QStringList Relative(const TFolderScanner &s, const QString &root)
{
    QStringList out;
    for (const QString &f : s.Files())
        out << f.mid(root.size() + 1);
    return out;
}

} // namespace

class TestFolderScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesBeforeSubFolders();
    void extensionRule_data();
    void extensionRule();
    void namesThatAreNotUtf8();
    void linksAndSpecialFiles();
    void missingFolder();
};

void TestFolderScanner::filesBeforeSubFolders()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/s/t")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
    MakeFile(root + "/a/1.bin");
    MakeFile(root + "/a/s/2.bin");
    MakeFile(root + "/a/3.bin");
    MakeFile(root + "/a/s/t/4.bin");
    MakeFile(root + "/a/b/5.bin");
    MakeFile(root + "/a/.hidden");

    TFolderScanner s;
    // Repeated trailing slashes are stored as one, so returned paths carry a single separator.
    // Relative's cut at root.size() + 1 relies on that.
    s.SetFolder(dir.path() + QStringLiteral("/a//"));
    QCOMPARE(s.Folder(), dir.path() + QStringLiteral("/a/"));
    // Here *.* takes every file, even the dot-file .hidden; extensionRule shows it also takes a
    // name with no dot.
    s.SetMask(QStringLiteral("*.*"));
    // Without sub-folders only a's own files appear, sorted by name rather than by creation. The
    // '.' of .hidden sorts before the digits, so it comes first.
    s.Scan();
    QCOMPARE(Relative(s, dir.path()),
             QStringList({QStringLiteral("a/.hidden"), QStringLiteral("a/1.bin"), QStringLiteral("a/3.bin")}));

    // After Reset the results are empty, and the next Scan starts from nothing instead of adding
    // to the old list.
    s.Reset();
    QCOMPARE(s.FileCount(), 0);
    s.SetIncludeSubFolders(true);
    // A folder's own files come before any of its sub-folders. Sub-folders are visited in name
    // order (b before s) and each is walked to the bottom, so s/t/4.bin follows s/2.bin.
    s.Scan();
    QCOMPARE(Relative(s, dir.path()),
             QStringList({QStringLiteral("a/.hidden"), QStringLiteral("a/1.bin"), QStringLiteral("a/3.bin"),
                          QStringLiteral("a/b/5.bin"), QStringLiteral("a/s/2.bin"), QStringLiteral("a/s/t/4.bin")}));
    QCOMPARE(s.FileCount(), 6);
    // RawFiles has one entry for each entry in Files.
    QCOMPARE(s.RawFiles().size(), 6);
}

void TestFolderScanner::extensionRule_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("expected");
    const QStringList all = {QStringLiteral(".jpg"), QStringLiteral("a.jpg"), QStringLiteral("b.JPG"),
                             QStringLiteral("c.jpeg"), QStringLiteral("d.tar.jpg"), QStringLiteral("e.jpg.bak"),
                             QStringLiteral("f.tar.gz"), QStringLiteral("g.gz"), QStringLiteral("noext")};
    QTest::newRow("all files") << "*.*" << all;
    // Matching is case-sensitive and looks at the end of the name. So .jpg (a name that is only
    // the extension) and d.tar.jpg match, while b.JPG, c.jpeg and e.jpg.bak do not.
    QTest::newRow("jpg, case counts") << "*.jpg"
                                      << QStringList({QStringLiteral(".jpg"), QStringLiteral("a.jpg"),
                                                      QStringLiteral("d.tar.jpg")});
    QTest::newRow("upper case") << "*.JPG" << QStringList({QStringLiteral("b.JPG")});
    // A mask may span two dots; f.tar.gz matches but the single-dot g.gz does not.
    QTest::newRow("two-part extension") << "*.tar.gz" << QStringList({QStringLiteral("f.tar.gz")});
    QTest::newRow("nothing matches") << "*.png" << QStringList();
}

void TestFolderScanner::extensionRule()
{
    QFETCH(QString, mask);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    for (const char *name : {".jpg", "a.jpg", "b.JPG", "c.jpeg", "d.tar.jpg", "e.jpg.bak", "f.tar.gz", "g.gz", "noext"})
        MakeFile(root + '/' + name);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.jpg"))); // folders are never files
    TFolderScanner s;
    s.SetFolder(dir.path());
    s.SetMask(mask);
    s.Scan();
    QCOMPARE(Relative(s, dir.path()), expected);
}

void TestFolderScanner::namesThatAreNotUtf8()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // A name whose bytes are not valid UTF-8; it sorts before the second name, so it is entry 0.
    const QByteArray latin1 = root + "/caf\xe9.bin";
    MakeFile(latin1, "content");
    MakeFile(root + "/na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac.bin"); // valid UTF-8
    TFolderScanner s;
    s.SetFolder(dir.path());
    s.Scan();
    QCOMPARE(s.FileCount(), 2);
    QCOMPARE(s.RawFiles()[0], latin1);
    // For display the invalid byte becomes U+FFFD, so this QString cannot name the file on disk;
    // only RawFiles keeps the exact bytes.
    QCOMPARE(s.Files()[0], dir.path() + QStringLiteral("/caf\uFFFD.bin"));
    QCOMPARE(s.Files()[1], dir.path() + QStringLiteral("/na\u00efve \u65e5\u672c.bin"));
    // The raw path is what reaches the file.
    const int fd = ::open(s.RawFiles()[0].constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    ::close(fd);
}

void TestFolderScanner::linksAndSpecialFiles()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/s")));
    MakeFile(root + "/a/s/real.bin");
    // loop points back at a. The expected list has no paths through it, so the walk does not
    // follow links to folders.
    QCOMPARE(::symlink("..", (root + "/a/s/loop").constData()), 0);     // a cycle
    // A link to a regular file is listed under the link's own name. The dangling link and the FIFO
    // below both match *.bin and are still left out.
    QCOMPARE(::symlink("real.bin", (root + "/a/s/link.bin").constData()), 0);
    QCOMPARE(::symlink("missing", (root + "/a/s/dangling.bin").constData()), 0);
    QCOMPARE(::mkfifo((root + "/a/s/pipe.bin").constData(), 0644), 0);
    TFolderScanner s;
    s.SetFolder(dir.path() + QStringLiteral("/a"));
    s.SetMask(QStringLiteral("*.bin"));
    s.SetIncludeSubFolders(true);
    s.Scan();
    QCOMPARE(Relative(s, dir.path()), QStringList({QStringLiteral("a/s/link.bin"), QStringLiteral("a/s/real.bin")}));
}

void TestFolderScanner::missingFolder()
{
    TFolderScanner s;
    s.SetFolder(QStringLiteral("/nonexistent/folder"));
    s.SetIncludeSubFolders(true);
    // Scan does not throw for a folder it cannot open; it records one entry in Errors and returns
    // no files.
    s.Scan();
    QCOMPARE(s.FileCount(), 0);
    QCOMPARE(s.Errors().size(), 1);
    // The folder is reported as stored, with the trailing slash that SetFolder adds. The reason is
    // the system's text for the failure.
    QCOMPARE(s.Errors().first().Folder, QStringLiteral("/nonexistent/folder/"));
    QCOMPARE(s.Errors().first().Reason, QStringLiteral("No such file or directory"));
}

QTEST_GUILESS_MAIN(TestFolderScanner)
#include "test_folderscanner.moc"
