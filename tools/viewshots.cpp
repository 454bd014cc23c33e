// Screenshots of the hex editor with its find and replace dialogs and of the
// XML editor, on fixture files.
#include "viewshots.h"

#include "db/bytesource.h"
#include "view/hexeditaction.h"
#include "view/hexeditor.h"
#include "view/hexfinddlg.h"
#include "view/xmlform.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace tarnwick {

namespace {

QByteArray Fixture(const QString &fixtures, const QString &name)
{
    QFile f(fixtures + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void ShootViews(const QString &fixtures, const std::function<void(QWidget *, const QString &)> &shoot)
{
    {
        // The PNG fixture with its IEND chunk found and two bytes typed over.
        THexEditor editor;
        editor.resize(760, 420);
        const QByteArray png = Fixture(fixtures, QStringLiteral("images/sample.png"));
        editor.SetSource(std::make_shared<TMemoryByteSource>(png));
        editor.SetInsertMode(false);
        editor.Model()->Overwrite(0x20, "\x13\x37");
        TFindRec rec;
        rec.FindText = rec.SearchData = QStringLiteral("IHDR");
        rec.IsText = true;
        THexFindNextAction::FindNext(&editor, rec);
        shoot(&editor, QStringLiteral("hex-editor"));
    }
    {
        TdlgFind find;
        find.edFind->setText(QStringLiteral("49 45 4E 44"));
        shoot(&find, QStringLiteral("hex-find-dialog"));
        TdlgReplace replace;
        replace.edFind->setText(QStringLiteral("Annual"));
        replace.cbFindText->setCheckState(Qt::Checked);
        replace.cbNoCase->setChecked(true);
        replace.edReplace->setText(QStringLiteral("Yearly"));
        shoot(&replace, QStringLiteral("hex-replace-dialog"));
    }
    {
        TXmlForm form;
        form.resize(820, 480);
        form.Document().Load(Fixture(fixtures, QStringLiteral("documents/catalogue.xml")));
        form.Rebuild();
        form.SelectNode(form.Document().Root().child("document"));
        form.stXmlTree->expandAll();
        shoot(&form, QStringLiteral("xml-editor"));
    }
}

} // namespace tarnwick
