#pragma once

#include "db/datasource.h"
#include "db/dbconnection.h"
#include "db/dbquery.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A database file of the test with a few tables whose declared types give
// each LOB field kind, and a data set over one of them.
class TViewDb
{
public:
    explicit TViewDb(bool useUnicode = false)
    {
        Path = Dir.filePath(QStringLiteral("view.db"));
        Conn.Database = Path;
        Conn.SetSpecificOption(QStringLiteral("UseUnicode"), useUnicode ? QStringLiteral("True") : QStringLiteral("False"));
        Conn.BusyTimeoutMs = 50;
        Conn.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
        Conn.Open();
        Exec(QStringLiteral("create table if not exists b(id integer primary key, v blob);"
                            "create table if not exists m(id integer primary key, v text);"
                            "create table if not exists g(id integer primary key, v graphic);"
                            "create table if not exists s(id integer primary key, v varchar(50));"
                            "create table if not exists y(id integer primary key, v varbinary(50));"));
    }
    void Exec(const QString &sql)
    {
        tarnwick::TDBQuery q(&Conn);
        for (const QString &statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            q.SetSQL(statement);
            q.ExecSQL();
        }
    }
    // Inserts a value (an invalid QVariant for NULL) and returns its id.
    qint64 Insert(const QString &table, const QVariant &value)
    {
        tarnwick::TDBQuery q(&Conn);
        q.SetSQL(QStringLiteral("insert into ") + table + QStringLiteral("(v) values(:v)"));
        q.SetParamValue(QStringLiteral("v"), value);
        q.ExecSQL();
        return q.LastInsertRowId();
    }
    QVariant Stored(const QString &table, qint64 id)
    {
        tarnwick::TDBQuery q(&Conn);
        q.SetSQL(QStringLiteral("select v from ") + table + QStringLiteral(" where id = ") + QString::number(id));
        q.Open();
        return q.Field(0).Value;
    }
    // Opens "select v from TABLE order by id" as the data source's data set.
    void Open(const QString &table, const QString &where = QString())
    {
        DataSet = std::make_unique<tarnwick::TDataSet>(&Conn);
        DataSet->SetSQL(QStringLiteral("select id, v from ") + table + where + QStringLiteral(" order by id"));
        DataSet->Open();
        Source.SetDataSet(DataSet.get());
    }

    QTemporaryDir Dir;
    QString Path;
    tarnwick::TDBConnection Conn;
    std::unique_ptr<tarnwick::TDataSet> DataSet;
    tarnwick::TDataSource Source;
};

inline QByteArray Fixture(const QString &relative)
{
    QFile file(QStringLiteral(TARNWICK_FIXTURES "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return file.readAll();
}
