// The least a Qt command-line program that uses SQLite pays to start: it
// links what our executable must link (QtCore and libsqlite3), builds the
// QCoreApplication that every command-line run needs, and prints a version.
// The start comparison runs it beside the sqlite3 shell as the floor.

#include <QCoreApplication>

#include <cstdio>
#include <sqlite3.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("startfloor %s (SQLite %s)\n", TARNWICK_VERSION, sqlite3_libversion());
    return 0;
}
