#pragma once

// Helpers of the widget tests that log on through the real logon dialog and
// look at the object tree.
#include "uitestutil.h"

#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "ui/sqlitelogonform.h"

#include <sqlite3.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>

// Runs `sql` on the file with SQLite itself, creating the file when missing.
inline void MakeDatabase(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

inline bool TableExists(const QString &path, const QString &table)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = ?", -1, &stmt, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

// Fills the logon dialog when it opens and presses Connect. The dialog
// stays open on failure; `after` then sees it (and closes it).
inline void LogonWith(const QString &file, const QString &password = QString(),
                      std::function<void(tarnwick::TSqliteLogonForm *)> after = {})
{
    OnNextModal([file, password, after](QWidget *w) {
        auto *form = dynamic_cast<tarnwick::TSqliteLogonForm *>(w);
        QVERIFY(form);
        form->edtSqliteFile->setText(file);
        form->edtPassword->setText(password);
        // A real click: a failure then reaches the application's hook.
        QTest::mouseClick(form->btnConnect, Qt::LeftButton);
        if (after)
            after(form);
        else if (form->isVisible())
            form->reject();
    }, nullptr, [](QWidget *w) { return dynamic_cast<tarnwick::TSqliteLogonForm *>(w) != nullptr; });
}

inline QStringList Children(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

inline QTreeWidgetItem *FindNode(QTreeWidget *tree, const QString &group, const QString &name)
{
    QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int g = 0; root && g < root->childCount(); ++g)
        if (root->child(g)->text(0) == group)
            for (int i = 0; i < root->child(g)->childCount(); ++i)
                if (root->child(g)->child(i)->text(0) == name)
                    return root->child(g)->child(i);
    return nullptr;
}
