/*
 * Provides the shared base of the field views along with free helpers for file dialogs and file
 * input and output. FileFilterToNameFilters turns a "Text|pattern" filter into Qt name filters for
 * the view's two cached dialogs. The Save and Load actions run a dialog and then hand the path to
 * SaveValueToPath or LoadValueFromPath. Every write target is first checked against the open
 * database and against non-regular files. Views that build whole documents can wrap their content
 * with WithLargeValueNote. After that, HoldBackLargeValue shows a note for big values until
 * ShowHeldBackValue binds again with FLargeAsked set.
 */
#include "view/dbviewform.h"

#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "db/dataset.h"
#include "db/dbconnection.h"
#include "lob/targetfiles.h"
#include "view/fielddatalink.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace tarnwick {

const QString BaseFileFilter = QStringLiteral("All (*.*)|*.*");

// Example: "All (*.*)|*.*" splits into "All (*.*)" and "*.*". The caption is cut at " (" to "All",
// the pattern becomes "*", and the result is "All (*)". Pieces are taken in pairs, so a trailing
// caption with no pattern is dropped.
QStringList FileFilterToNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        const qsizetype paren = text.lastIndexOf(QLatin1String(" ("));
        // Only a " (" after the first character counts, so a caption that starts with it is kept
        // whole.
        if (paren > 0)
            text.truncate(paren);
        // "*.*" means every file here, also those without a dot.
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns)
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        out << text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

void WriteBytesToFile(const QByteArray &bytes, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open,
    // a short write or a failed commit therefore leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TError(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\". ") + file.errorString());
}

namespace {

// Raises for an existing file that is not a regular one (after links): a
// pipe, socket or device is neither replaced by a save nor read by a load.
void CheckRegularFile(const QString &path, const QString &what)
{
    struct stat st;
    // A path that does not exist yet makes stat fail, which passes this check, so new files can
    // still be created. Directories also pass here and are left to the open call to reject.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        throw TError(QStringLiteral("Cannot ") + what + QStringLiteral(" \"") + path
                     + QStringLiteral("\": it is a pipe, socket or device, not a regular file."));
}

} // namespace

QByteArray ReadBytesFromFile(const QString &path)
{
    CheckRegularFile(path, QStringLiteral("open file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Cannot open file \"") + path + QStringLiteral("\". ") + file.errorString());
    // readAll does not raise on a failed read and may return partial data, so the device error is
    // checked afterwards.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Cannot read file \"") + path + QStringLiteral("\". ") + file.errorString());
    return bytes;
}

TBusyCursor::TBusyCursor()
{
    // Qt keeps override cursors on a stack, so nested TBusyCursor objects each restore only their
    // own cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor()
{
    QApplication::restoreOverrideCursor();
}

TDBViewForm::TDBViewForm(QWidget *parent) : QWidget(parent)
{
    // Hidden until the selector places the view on its tab sheet and shows it.
    hide();
}

TDBViewForm::~TDBViewForm() = default;

QString TDBViewForm::GetFileFilter() const
{
    return BaseFileFilter;
}

void TDBViewForm::BindField(TFieldDataLink *link)
{
    FDataLink = link;
}

void TDBViewForm::UnbindField()
{
    // Forgets the user's "Show Here" choice, so the next value is held back again when it is
    // large.
    FLargeAsked = false;
}

QWidget *TDBViewForm::WithLargeValueNote(QWidget *content)
{
    // Page 0 holds the content and page 1 holds the note. HoldBackLargeValue switches between them
    // by these indices.
    FLargeStack = new QStackedWidget(this);
    FLargeStack->addWidget(content);
    auto *page = new QWidget(FLargeStack);
    page->setObjectName(QStringLiteral("LargeValueNote"));
    FLargeNote = new QLabel(page);
    FLargeNote->setWordWrap(true);
    FLargeNote->setAlignment(Qt::AlignCenter);
    auto *show = new QPushButton(QStringLiteral("Show Here"), page);
    show->setObjectName(QStringLiteral("ShowHereButton"));
    // The button binds the current value again, with the hold-back check turned off.
    connect(show, &QPushButton::clicked, this, &TDBViewForm::ShowHeldBackValue);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(FLargeNote);
    layout->addWidget(show, 0, Qt::AlignHCenter);
    layout->addStretch();
    FLargeStack->addWidget(page);
    return FLargeStack;
}

// A view that may hold back values calls WithLargeValueNote first, because FLargeNote is written
// here whenever the value is held back.
bool TDBViewForm::HoldBackLargeValue(TFieldDataLink *link)
{
    qint64 size = 0;
    if (!FLargeAsked && link && link->HasField() && !link->IsNull())
        size = link->Size();
    // Example: a 5 MiB value has 5242880 bytes, which is above 4194304, so it is held back. A null
    // value, or no field at all, gives 0 and is shown.
    FHeldBack = size > DocumentBytesLimit;
    if (FHeldBack)
        FLargeNote->setText(QStringLiteral("The value is %1. Showing it here keeps the window busy for a long time; "
                                           "the Text and Hex tabs show it at once.")
                                .arg(QLocale().formattedDataSize(size)));
    if (FLargeStack)
        FLargeStack->setCurrentIndex(FHeldBack ? 1 : 0);
    return FHeldBack;
}

void TDBViewForm::ShowHeldBackValue()
{
    if (!FHeldBack || !FDataLink)
        return;
    // Set before binding, so the derived BindField's call to HoldBackLargeValue returns false and
    // shows the content.
    FLargeAsked = true;
    const TBusyCursor busy;
    BindField(FDataLink);
}

void TDBViewForm::ApplyPendingEdits() {}

void TDBViewForm::ChooseFont() {}

QFileDialog *TDBViewForm::CreateFileDialog(bool save)
{
    // The dialog is a child of the view, so it is deleted with the view.
    auto *dialog = new QFileDialog(this);
    // Qt's own dialog: the same on every desktop, and scriptable in tests.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save may name a new file, while a load accepts only a file that already exists.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(FileFilterToNameFilters(GetFileFilter()));
    return dialog;
}

QFileDialog *TDBViewForm::OpenDialog()
{
    // Created once and reused, so the dialog keeps its folder and selected filter from one use to
    // the next.
    if (!FOpenDialog)
        FOpenDialog = CreateFileDialog(false);
    return FOpenDialog;
}

QFileDialog *TDBViewForm::SaveDialog()
{
    if (!FSaveDialog)
        FSaveDialog = CreateFileDialog(true);
    return FSaveDialog;
}

QString TDBViewForm::RunFileDialog(QFileDialog *dialog)
{
    // exec runs the dialog modally. Both a cancel and an accept with no selection give an empty
    // path, which callers treat as "do nothing".
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().constFirst();
}

void TDBViewForm::ShowSaved(const QString &path)
{
    QMessageBox::information(this, QStringLiteral("Tarnwick"),
                             QStringLiteral("File ") + path + QStringLiteral(" saved."));
}

void TDBViewForm::CheckSaveTarget(const QString &path) const
{
    TDataSet *dataSet = FDataLink ? FDataLink->DataSet() : nullptr;
    sqlite3 *db = dataSet && dataSet->Connection() ? dataSet->Connection()->Handle() : nullptr;
    // Without a connection handle, only the regular-file check applies.
    if (db)
        TDatabaseFiles(db).CheckPath(path);
    CheckRegularFile(path, QStringLiteral("create file"));
}

QString TDBViewForm::ReadTextFile(const QString &path)
{
    CheckRegularFile(path, QStringLiteral("open file"));
    // Qualified, because the unqualified name would find this member and call it again.
    return tarnwick::ReadTextFile(path);
}

void TDBViewForm::WriteBytesToFile(const QByteArray &bytes, const QString &path) const
{
    CheckSaveTarget(path);
    // Qualified to reach the free function. This member hides it and would otherwise call itself.
    tarnwick::WriteBytesToFile(bytes, path);
}

void TDBViewForm::SaveValueToFile()
{
    const QString path = RunFileDialog(SaveDialog());
    if (!path.isEmpty())
        SaveValueToPath(path);
}

void TDBViewForm::LoadValueFromFile()
{
    const QString path = RunFileDialog(OpenDialog());
    if (!path.isEmpty())
        LoadValueFromPath(path);
}

void TDBViewForm::SaveValueToPath(const QString &path)
{
    // With no bound link the save is silently skipped, and no message is shown.
    if (!FDataLink)
        return;
    CheckSaveTarget(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TError(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\". ") + file.errorString());
    // If SaveToStream raises, commit is never reached and the QSaveFile discards its temporary
    // file, so the target stays untouched.
    FDataLink->SaveToStream(&file);
    if (!file.commit())
        throw TError(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\". ") + file.errorString());
    // The message is shown only after the commit succeeded.
    ShowSaved(path);
}

void TDBViewForm::LoadValueFromPath(const QString &path)
{
    if (!FDataLink)
        return;
    // Read first: a file that cannot be read leaves the row as it was.
    const QByteArray bytes = ReadBytesFromFile(path);
    // Raises when the data set cannot be put into edit mode.
    FDataLink->SetBytes(bytes);
}

} // namespace tarnwick
