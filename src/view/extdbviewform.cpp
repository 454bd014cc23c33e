/*
 * Implements the "Open With" tab. It lists file types, lets the user pick a temporary folder and a
 * program, writes the value to a new temporary file and launches that file. FLaunchMode decides
 * the launch. Double-clicking a list entry sets "system", while choosing or typing a program sets
 * "select". With any other mode, the Open button does nothing. The file-type list is built once on
 * request and shared by every instance. The temporary folder is read from and written to stored
 * settings.
 */
#include "view/extdbviewform.h"

#include "app/rttiutil.h"
#include "view/fielddatalink.h"
#include "view/openwith.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Built on request, kept for the life of the process, shared by every view.
QStringList &FileTypeList()
{
    // A function-local static, so the list is created on first use and outlives every view.
    static QStringList list;
    return list;
}

} // namespace

TExtDBViewForm::TExtDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    setObjectName(QStringLiteral("ExtDBViewForm"));
    auto *top = new QWidget(this);
    auto *grid = new QGridLayout(top);
    edtExt = new QLineEdit(top);
    edtExt->setObjectName(QStringLiteral("edtExt"));
    deTempFolder = new QLineEdit(top);
    deTempFolder->setObjectName(QStringLiteral("deTempFolder"));
    deTempFolder->setReadOnly(true);
    btnTempFolder = new QPushButton(QStringLiteral("..."), top);
    feProgram = new QLineEdit(top);
    feProgram->setObjectName(QStringLiteral("feProgram"));
    feProgram->setReadOnly(true);
    btnProgram = new QPushButton(QStringLiteral("..."), top);
    btnExe = new QPushButton(QStringLiteral("Open"), top);
    btnExe->setObjectName(QStringLiteral("btnExe"));
    btnClear = new QPushButton(QStringLiteral("Clear Temp File"), top);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnGet = new QPushButton(QStringLiteral("Show File Format List"), top);
    btnGet->setObjectName(QStringLiteral("btnGet"));
    grid->addWidget(new QLabel(QStringLiteral("File extention"), top), 0, 0);
    grid->addWidget(edtExt, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Temp folder"), top), 1, 0);
    grid->addWidget(deTempFolder, 1, 1);
    grid->addWidget(btnTempFolder, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Execute with"), top), 2, 0);
    grid->addWidget(feProgram, 2, 1);
    grid->addWidget(btnProgram, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnExe);
    buttons->addWidget(btnClear);
    buttons->addWidget(btnGet);
    buttons->addStretch();
    grid->addLayout(buttons, 3, 0, 1, 3);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(ListBox1);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(btnGet, &QPushButton::clicked, this, &TExtDBViewForm::btnGetClick);
    connect(btnExe, &QPushButton::clicked, this, &TExtDBViewForm::btnExeClick);
    connect(btnClear, &QPushButton::clicked, this, &TExtDBViewForm::btnClearClick);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TExtDBViewForm::ListBox1DblClick);
    connect(feProgram, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Any non-empty program text switches to "select", including text set by SetProgram and by
        // a list double-click.
        if (!text.isEmpty())
            FLaunchMode = QStringLiteral("select");
    });
    connect(btnTempFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Temp folder"), FTempFolder);
        if (!folder.isEmpty())
            SetTempFolder(folder);
    });
    connect(btnProgram, &QPushButton::clicked, this, [this] {
        const QString program = QFileDialog::getOpenFileName(this, QStringLiteral("Execute with"));
        if (!program.isEmpty())
            SetProgram(program);
    });

    // The stored folder is loaded at start. An empty result fills only the edit and leaves
    // FTempFolder empty.
    SetTempFolder(ReadTempFolder());
    // An earlier view already built the list, so this one shows it at once and disables the
    // button.
    if (!FileTypeList().isEmpty()) {
        ListBox1->addItems(FileTypeList());
        btnGet->setEnabled(false);
    }
}

void TExtDBViewForm::SetTempFolder(const QString &folder)
{
    deTempFolder->setText(folder);
    // An empty folder clears the edit, but FTempFolder and the stored setting keep their previous
    // value.
    if (folder.isEmpty())
        return;
    FTempFolder = folder;
    WriteTempFolder(folder);
}

void TExtDBViewForm::SetProgram(const QString &program)
{
    feProgram->setText(program);
}

void TExtDBViewForm::btnGetClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList entries;
    for (const TFileType &type : ListFileTypes())
        entries << FileTypeEntry(type);
    QApplication::restoreOverrideCursor();
    // Replaces the shared list, so views created later start with these entries.
    FileTypeList() = entries;
    ListBox1->clear();
    ListBox1->addItems(entries);
    btnGet->setEnabled(false);
}

void TExtDBViewForm::ListBox1DblClick()
{
    const QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    const QString extension = ExtensionOfEntry(item->text());
    const TFileType type = FileTypeOf(extension);
    edtExt->setText(extension);
    // Set after feProgram's text change has already switched the mode to "select", so "system" is
    // what remains.
    feProgram->setText(type.OpenCommand);
    FLaunchMode = QStringLiteral("system");
}

void TExtDBViewForm::btnExeClick()
{
    // Requires a program text and a bound link. In "system" mode, the program text is only the
    // default open command, shown from the list entry.
    if (feProgram->text().isEmpty() || !FDataLink)
        return;
    if (FLaunchMode != QLatin1String("system") && FLaunchMode != QLatin1String("select"))
        return;
    TFieldDataLink *link = FDataLink;
    // A new private file each time: two values never overwrite each other.
    const QString path = WriteTempFile(FTempFolder, edtExt->text(), [link](QIODevice *out) { link->SaveToStream(out); });
    // Only the most recent temporary file is remembered, so Clear removes that file alone.
    FLastTempFile = path;
    if (FLaunchMode == QLatin1String("system"))
        OpenWithDefaultApplication(path);
    else
        StartProgram(feProgram->text(), path);
}

void TExtDBViewForm::btnClearClick()
{
    // Removes only the last file written by btnExeClick. Earlier temporary files stay in the
    // folder.
    if (!FLastTempFile.isEmpty() && QFileInfo::exists(FLastTempFile))
        QFile::remove(FLastTempFile);
}

} // namespace tarnwick
