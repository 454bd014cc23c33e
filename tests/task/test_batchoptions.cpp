#include "app/inifile.h"
#include "db/logonoption.h"
#include "db/sqlitedblogonoption.h"
#include "task/batchoptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestBatchOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maskPassword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("sqlite params")
            << " sqlite_database=\"/d b.db\" sqlite_password=\"s3cr=t\" sqlite_unicode=\"False\""
            << " sqlite_database=\"/d b.db\" sqlite_password=\"******\" sqlite_unicode=\"False\"";
        QTest::newRow("empty password") << "password=\"\" x" << "password=\"******\" x";
        QTest::newRow("no password") << "sqlite_database=\"a\"" << "sqlite_database=\"a\"";
        QTest::newRow("unquoted not masked") << "password=abc" << "password=abc";
    }

    void maskPassword()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(TLogonBatchOptions::MaskPassword(text), masked);
    }

    void derivedNames_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("batch");
        QTest::newRow("plain") << "/tasks/docs.elt" << "/tasks/docs.log" << "/tasks/docs.sh";
        QTest::newRow("dotted folder") << "/x.elt/t.elt" << "/x.elt/t.log" << "/x.elt/t.sh";
        QTest::newRow("blanks") << "/a b/t.ilt" << "/a b/t.log" << "/a b/t.sh";
    }

    void derivedNames()
    {
        QFETCH(QString, task);
        QFETCH(QString, log);
        QFETCH(QString, batch);
        QCOMPARE(TBatchOptions::DerivedLogFile(task), log);
        QCOMPARE(TBatchOptions::DerivedBatchFile(task), batch);
    }

    void validationOrder()
    {
        QTemporaryDir dir;
        TSqliteDBLogonOption logon;
        TLogonBatchOptions options;
        options.SourceOption = &logon;
        options.TargetOption = &logon;
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please choose Sqlite file."));
        logon.Database = dir.filePath(QStringLiteral("none.db"));
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("File ") + logon.Database + QStringLiteral(" not exists."));
        QFile db(logon.Database);
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.close();
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please enter sessoin file name."));
        options.SessionFile = QStringLiteral("t.elt");
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please enter log file name."));
        options.LogFile = QStringLiteral("t.log");
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please enter batch file name."));
        options.BatchFile = QStringLiteral("t.sh");
        QVERIFY(options.Validate());
    }

    void scriptQuotesPathsAndStoresLogon()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("it's a $HOME \"dir\""));
        QVERIFY(QDir().mkpath(folder));
        TSqliteDBLogonOption logon;
        logon.Database = folder + QStringLiteral("/data.db");
        logon.Password = QStringLiteral("open sesame");
        logon.UseUnicode = QStringLiteral("True");
        TLogonBatchOptions options;
        options.ParamName = QStringLiteral("task");
        options.SourceOption = &logon;
        options.TargetOption = &logon;
        options.SessionFile = folder + QStringLiteral("/t.elt");
        options.LogFile = TBatchOptions::DerivedLogFile(options.SessionFile);
        options.BatchFile = TBatchOptions::DerivedBatchFile(options.SessionFile);
        TIniFile(options.SessionFile).WriteString(QStringLiteral("Export"), QStringLiteral("Table"), QStringLiteral("docs"));
        options.WriteBatch();

        QFile script(options.BatchFile);
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QByteArray text = script.readAll();
        QVERIFY(text.startsWith("#!/bin/sh\n"));
        QVERIFY(!text.contains("open sesame"));
        QVERIFY(!text.contains('\r'));
        QVERIFY(script.permissions() & QFileDevice::ExeOwner);

        // The shell hands the program exactly the two parameters.
        const QString printer = dir.filePath(QStringLiteral("args.sh"));
        QFile p(printer);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
        p.close();
        p.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString line = QString::fromUtf8(text).section(QLatin1Char('\n'), 1, 1);
        line.replace(ShellQuote(TBatchOptions::GetProgramPath()), ShellQuote(printer));
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        QVERIFY(sh.waitForFinished());
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()),
                 QStringLiteral("task=") + options.SessionFile + QStringLiteral("\nlogfile=") + options.LogFile +
                     QStringLiteral("\n"));

        // The task keeps its own section and gains both logons, password encrypted.
        TMyIniFile ini(options.SessionFile);
        QCOMPARE(ini.ReadString(QStringLiteral("Export"), QStringLiteral("Table"), QString()), QStringLiteral("docs"));
        for (const QString &section : {QStringLiteral("SourceDB"), QStringLiteral("TargetDB")}) {
            QCOMPARE(ini.ReadString(section, QStringLiteral("Database"), QString()), logon.Database);
            const QString stored = ini.ReadString(section, QStringLiteral("Password"), QString());
            QVERIFY(!stored.isEmpty() && !stored.contains(QStringLiteral("sesame")));
            QCOMPARE(DecryptPassword(stored), QStringLiteral("open sesame"));
        }
        QVERIFY(!options.GetSourceParams().contains(QStringLiteral("sesame")));
        QCOMPARE(options.GetSourceTypeName(), QStringLiteral("Sqlite"));
    }
};

QTEST_GUILESS_MAIN(TestBatchOptions)
#include "test_batchoptions.moc"
