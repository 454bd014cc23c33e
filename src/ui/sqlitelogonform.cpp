/*
 * A SQLite logon dialog that turns a database file, password and options into a connection, and
 * registers itself so the form can be created by its qualified class name. The constructor builds
 * and wires the controls. The remaining methods form the logon steps: filling the recent list,
 * loading and saving a TSqliteDBLogonOption, validating, creating a missing file, connecting, and
 * reporting status. FBusy records whether SetBusy has pushed a wait cursor, so that cursor is
 * popped exactly once, either by SetBusy(false) or by the destructor. New and auto-create apply
 * only when this form's connection is the target factory's connection.
 */
#include "ui/sqlitelogonform.h"

#include "app/installpaths.h"
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbobjectfactory.h"
#include "db/sqliteconnect.h"
#include "db/sqlitedblogonoption.h"
#include "db/sshconnection.h"
#include "ui/desktoputil.h"
#include "ui/slotguard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace tarnwick {

namespace {

// Shared by the New and Browse dialogs; Qt separates the filter entries with ";;".
const QString SqliteFilter = QStringLiteral("SQLite DB Files (*.db *.db3 *.sqlite);;All Files (*)");

// A stored "Use Unicode" text: "True" or a non-zero number.
bool TextAsBool(const QString &text)
{
    // Matching is case-insensitive on the trimmed text, so " true " gives true, " 1 " gives 1 and
    // so true, while "False" and "abc" both fail toInt, give 0 and so false.
    return text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text.trimmed().toInt() != 0;
}

} // namespace

// The dialog has no Qt parent; its lifetime follows the TDBLogonForm owner instead.
TSqliteLogonForm::TSqliteLogonForm(TObject *owner) : QDialog(nullptr), TDBLogonForm(owner)
{
    setObjectName(QStringLiteral("SqliteLogonForm"));
    setWindowTitle(QStringLiteral("Logon - Tarnwick"));

    Label1 = new QLabel(QStringLiteral("&Recent Databases"), this);
    cbbRecentDatabases = new QComboBox(this);
    cbbRecentDatabases->setEditable(false);
    // The combo asks for room for 32 characters rather than its longest entry, so long recent
    // paths do not widen the dialog.
    cbbRecentDatabases->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbbRecentDatabases->setMinimumContentsLength(32);
    Label1->setBuddy(cbbRecentDatabases);

    lblFile = new QLabel(QStringLiteral("Sqlite &File"), this);
    edtSqliteFile = new QLineEdit(this);
    edtSqliteFile->setClearButtonEnabled(true);
    lblFile->setBuddy(edtSqliteFile);
    btnBrowse = new QToolButton(this);
    btnBrowse->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnBrowse->setToolTip(QStringLiteral("Choose a SQLite database file"));
    btnNew = new QPushButton(QStringLiteral("New "), this);
    btnNew->setToolTip(QStringLiteral("Create a new SQLite database file"));
    btnNew->setAutoDefault(false);
    // Stays hidden until InitControls finds that the connection is the target factory's.
    btnNew->setVisible(false);

    lbPassword = new QLabel(QStringLiteral("&Password"), this);
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    lbPassword->setBuddy(edtPassword);
    chkSavePassword = new QCheckBox(QStringLiteral("Save Password"), this);
    chkUseUnicode = new QCheckBox(QStringLiteral("Use Unicode"), this);
    chkUseUnicode->setChecked(true);

    btnConnect = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Connect"), this);
    // Help and New have auto-default switched off, so Enter always presses Connect.
    btnConnect->setDefault(true);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setAutoDefault(false);
    lblConnect = new QLabel(QStringLiteral("Not Connected"), this);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0, Qt::AlignRight);
    grid->addWidget(cbbRecentDatabases, 0, 1, 1, 2);
    grid->addWidget(lblFile, 1, 0, Qt::AlignRight);
    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(2);
    fileRow->addWidget(edtSqliteFile, 1);
    fileRow->addWidget(btnBrowse);
    grid->addLayout(fileRow, 1, 1);
    grid->addWidget(btnNew, 1, 2);
    grid->addWidget(lbPassword, 2, 0, Qt::AlignRight);
    grid->addWidget(edtPassword, 2, 1);
    grid->addWidget(chkSavePassword, 2, 2);
    grid->addWidget(chkUseUnicode, 3, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    // Set, not inherited: the style gives push buttons side by side no gap.
    buttons->setSpacing(8);
    buttons->addWidget(btnConnect);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    grid->addLayout(buttons, 4, 1, 1, 2);
    grid->addWidget(lblConnect, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(8);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    // The dialog cannot shrink below the layout's minimum; it starts 520 pixels wide at its hinted
    // height.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    resize(520, sizeHint().height());

    // Tab order follows the grid row by row; btnNew is skipped while it is hidden.
    setTabOrder(cbbRecentDatabases, edtSqliteFile);
    setTabOrder(edtSqliteFile, btnBrowse);
    setTabOrder(btnBrowse, btnNew);
    setTabOrder(btnNew, edtPassword);
    setTabOrder(edtPassword, chkSavePassword);
    setTabOrder(chkSavePassword, chkUseUnicode);
    setTabOrder(chkUseUnicode, btnConnect);
    setTabOrder(btnConnect, btnHelp);

    connect(btnConnect, &QPushButton::clicked, this, Guarded([this] { ConnectClick(); }));
    connect(btnHelp, &QPushButton::clicked, this, Guarded([this] { btnHelpClick(); }));
    connect(btnNew, &QPushButton::clicked, this, Guarded([this] { btnNewClick(); }));
    connect(btnBrowse, &QToolButton::clicked, this, Guarded([this] { btnBrowseClick(); }));
    // activated carries an index, so the handler captures it and runs inside RunGuarded instead of
    // Guarded.
    connect(cbbRecentDatabases, &QComboBox::activated, this,
            [this](int index) { RunGuarded([this, index] { cbbRecentDatabasesChange(index); }); });
}

TSqliteLogonForm::~TSqliteLogonForm()
{
    // Destroying the dialog while it is busy would otherwise leave the application on a wait
    // cursor.
    if (FBusy)
        QApplication::restoreOverrideCursor();
}

void TSqliteLogonForm::ShowModalDialog()
{
    // Centred over the main window without making it the owner: the logon
    // owns this dialog and may outlive the window.
    if (QWidget *top = QApplication::activeWindow(); top && top != this) {
        // winId() creates the native window, so windowHandle() is non-null before the transient
        // parent is set.
        winId();
        if (windowHandle() && top->window()->windowHandle())
            windowHandle()->setTransientParent(top->window()->windowHandle());
        // Aligns the two centres: with the main window centred at (960,540) and a 520×200 dialog
        // (rect centre (259,99)), the dialog moves to (701,441).
        move(top->window()->geometry().center() - rect().center());
    }
    exec();
}

bool TSqliteLogonForm::IsTargetConnection() const
{
    TDBObjectFactory *target = TDBObjectFactory::TargetFactory;
    // True only when a target factory exists, this form has a connection, and both refer to the
    // same connection object.
    return target && Connection() && target->GetConnection() == Connection();
}

QString TSqliteLogonForm::FileName() const
{
    return edtSqliteFile->text().trimmed();
}

void TSqliteLogonForm::InitControls()
{
    QStringList entries;
    const QString selected = RecentLogons(entries);
    {
        const QSignalBlocker block(cbbRecentDatabases);
        cbbRecentDatabases->clear();
        cbbRecentDatabases->addItems(entries);
        // The recent list is refilled with signals blocked; indexOf returns -1 for a name that is
        // not listed, which leaves nothing selected.
        cbbRecentDatabases->setCurrentIndex(int(entries.indexOf(selected)));
    }
    btnNew->setVisible(IsTargetConnection());
    // SelectLogon runs only when there is at least one recent entry.
    if (!entries.isEmpty())
        SelectLogon(selected);
}

void TSqliteLogonForm::cbbRecentDatabasesChange(int index)
{
    // An index of -1 (no item) is ignored.
    if (index >= 0)
        SelectLogon(cbbRecentDatabases->itemText(index));
}

bool TSqliteLogonForm::ValidateControls()
{
    // The name is trimmed first, so a name of only spaces counts as empty.
    if (FileName().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Tarnwick"), QStringLiteral("Please input Sqlite file name."));
        edtSqliteFile->setFocus();
        return false;
    }
    return true;
}

void TSqliteLogonForm::BeforeConnect()
{
    // A missing file is created before connecting, but only for the target connection.
    if (!QFileInfo::exists(FileName()) && IsTargetConnection())
        CreateSqliteDatabase(Connection(), FileName());
}

void TSqliteLogonForm::Connect()
{
    SqliteConnect(Connection(), edtPassword->text());
}

QString TSqliteLogonForm::DescribeConnection() const
{
    return SqliteDescribeConnection(FileName());
}

void TSqliteLogonForm::LoadControls(TDBLogonOption *option)
{
    auto *sqlite = dynamic_cast<TSqliteDBLogonOption *>(option);
    // Options of any other kind leave the controls unchanged.
    if (!sqlite)
        return;
    edtSqliteFile->setText(sqlite->Database);
    chkUseUnicode->setChecked(TextAsBool(sqlite->UseUnicode));
    edtPassword->setText(sqlite->Password);
    chkSavePassword->setChecked(sqlite->SavePassword);
}

void TSqliteLogonForm::SaveControls(TDBLogonOption *option)
{
    auto *sqlite = dynamic_cast<TSqliteDBLogonOption *>(option);
    if (!sqlite)
        return;
    sqlite->Database = FileName();
    // Stored as the text "True" or "False", which TextAsBool reads back when the option is loaded.
    sqlite->UseUnicode = chkUseUnicode->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    sqlite->Password = edtPassword->text();
    sqlite->SavePassword = chkSavePassword->isChecked();
}

void TSqliteLogonForm::ApplyFormUseMode(TFormUseMode mode)
{
    // In fumSwitchLogon the form only collects settings, so the Connect and Help buttons and the
    // status line are hidden.
    btnConnect->setVisible(mode != fumSwitchLogon);
    btnHelp->setVisible(mode != fumSwitchLogon);
    lblConnect->setVisible(mode != fumSwitchLogon);
    btnConnect->setText(mode == fumConfig ? QStringLiteral("Test Connection") : QStringLiteral("Connect"));
    if (mode == fumSingleLogon)
        setWindowTitle(QStringLiteral("Logon - Tarnwick"));
}

void TSqliteLogonForm::ShowStatus(const QString &text, TLogonStatusKind kind)
{
    QPalette palette = lblConnect->palette();
    QColor colour = QApplication::palette().color(QPalette::WindowText);
    // Success shows in dark green and Failure in red; any other kind uses the application
    // palette's normal text colour.
    if (kind == TLogonStatusKind::Success)
        colour = QColor(0, 128, 0);
    else if (kind == TLogonStatusKind::Failure)
        colour = Qt::red;
    palette.setColor(QPalette::WindowText, colour);
    lblConnect->setPalette(palette);
    lblConnect->setText(text);
    // The trials run on this thread: paint the status before they start.
    lblConnect->repaint();
}

void TSqliteLogonForm::SetBusy(bool busy)
{
    // Repeated calls with the same state are ignored, so each push of the override cursor is
    // matched by exactly one restore.
    if (busy == FBusy)
        return;
    FBusy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TSqliteLogonForm::CloseDialog()
{
    accept();
}

void TSqliteLogonForm::btnNewClick()
{
    QFileDialog dlg(this, QStringLiteral("New SQLite File"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("db"));
    dlg.setNameFilter(SqliteFilter);
    if (!FileName().isEmpty())
        dlg.setDirectory(QFileInfo(FileName()).absolutePath());
    // A cancelled dialog, or one with no selected file, leaves the path and the disk unchanged.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString file = dlg.selectedFiles().constFirst();
    edtSqliteFile->setText(file);
    // Unlike Browse, New creates the database file at once rather than waiting for Connect.
    CreateSqliteDatabase(Connection(), file);
}

void TSqliteLogonForm::btnBrowseClick()
{
    QFileDialog dlg(this, QStringLiteral("Sqlite File"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet; for the target connection, BeforeConnect
    // creates that file.
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("db"));
    dlg.setNameFilter(SqliteFilter);
    // Pre-selecting the current path opens the dialog in that file's folder.
    if (!FileName().isEmpty())
        dlg.selectFile(FileName());
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        edtSqliteFile->setText(dlg.selectedFiles().constFirst());
}

QString TSqliteLogonForm::HelpPageName(const QString &providerName)
{
    QString name = providerName.toLower();
    // For example, "SQL Server" becomes "mssql_logon.html" and "SQLite" becomes
    // "sqlite_logon.html".
    if (name == QLatin1String("sql server"))
        name = QStringLiteral("mssql");
    return name + QStringLiteral("_logon.html");
}

void TSqliteLogonForm::btnHelpClick()
{
    // Without a connection the SQLite page is used.
    const QString provider = Connection() ? Connection()->ProviderName : QStringLiteral("SQLite");
    const QString page = GetHelpFolder() + QStringLiteral("/logon/") + HelpPageName(provider);
    // A missing page produces a warning that names the full path, instead of a failed open.
    if (!QFileInfo::exists(page)) {
        QMessageBox::warning(this, QStringLiteral("Tarnwick"), QStringLiteral("Help page not found: ") + page);
        return;
    }
    OpenWithDesktop(this, QUrl::fromLocalFile(page));
}

void RegisterWindowClasses()
{
    const QString name = TDBObjectFactory::GetQualifiedClassName(QStringLiteral("SQLite"), QStringLiteral("LogonForm"));
    // Registration is skipped when the name is already known; the factory builds a fresh form for
    // the given owner.
    if (!TRttiUtil::IsRegistered(name))
        TRttiUtil::RegisterComponent(name, [](TObject *owner) -> TComponent * { return new TSqliteLogonForm(owner); });
    // In the window a user is there to answer for an unknown SSH host key.
    TSSHConnection::SetHostKeyAsker([](const QString &question) {
        // Only Ok accepts the key; Cancel is the default button, so pressing Enter declines.
        return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Tarnwick"), question,
                                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
            == QMessageBox::Ok;
    });
}

} // namespace tarnwick
