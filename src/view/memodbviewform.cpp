#include "view/memodbviewform.h"

#include "app/registry.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "view/fielddatalink.h"
#include "view/textsearchdialog.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tarnwick {

const QString ViewerRegKey = QStringLiteral("Software\\Corveth\\Tarnwick");

namespace {

struct TNamedColor
{
    const char *Name;
    QRgb Rgb;
};

// The standard colours by name; clWindowText stands for the default text colour.
constexpr TNamedColor StandardColors[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x800000}, {"clGreen", 0x008000}, {"clOlive", 0x808000},
    {"clNavy", 0x000080},  {"clPurple", 0x800080}, {"clTeal", 0x008080},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},   {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},  {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF}, {"clWhite", 0xFFFFFF},
};

// Text as lines, each followed by CR LF (a final line break adds no line).
QString AsCrLfLines(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normal.split(QLatin1Char('\n'));
    if (normal.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

} // namespace

QString ColorToName(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("clWindowText");
    for (const TNamedColor &c : StandardColors)
        if (QColor(c.Rgb) == color)
            return QLatin1String(c.Name);
    return QStringLiteral("$00%1%2%3")
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor NameToColor(const QString &name)
{
    if (name == QLatin1String("clWindowText"))
        return QColor();
    for (const TNamedColor &c : StandardColors)
        if (name == QLatin1String(c.Name))
            return QColor(c.Rgb);
    bool ok = false;
    const uint value = name.startsWith(QLatin1Char('$')) ? name.mid(1).toUInt(&ok, 16) : name.toUInt(&ok);
    if (!ok)
        throw TError(QStringLiteral("'") + name + QStringLiteral("' is not a valid color"));
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QString FontToText(const QFont &font, const QColor *color)
{
    QStringList styles;
    if (font.bold())
        styles << QStringLiteral("Bold");
    if (font.italic())
        styles << QStringLiteral("Italic");
    if (font.underline())
        styles << QStringLiteral("Underline");
    if (font.strikeOut())
        styles << QStringLiteral("Strikeout");
    const int size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    QString text = QStringLiteral("%1, \"%2\", %3, [%4]").arg(1).arg(font.family()).arg(size).arg(styles.join(QLatin1Char('|')));
    if (color)
        text += QStringLiteral(", [") + ColorToName(*color) + QLatin1Char(']');
    return text;
}

void TextToFont(const QString &text, QFont &font, QColor *color)
{
    // By position, as the text was written; a part that does not read ends
    // the reading with what was read so far.
    try {
        QString rest = text;
        const auto nextPart = [&rest]() {
            const qsizetype comma = rest.indexOf(QLatin1Char(','));
            if (comma < 0)
                throw TError(QStringLiteral("font text ends early"));
            const QString part = rest.left(comma);
            rest = rest.mid(comma + 1);
            return part;
        };
        nextPart(); // character set: fonts here have none
        const QString name = nextPart();
        if (name.size() < 3)
            throw TError(QStringLiteral("bad font name"));
        font.setFamily(name.mid(2, name.size() - 3));
        bool ok = false;
        const int size = nextPart().mid(1).toInt(&ok);
        if (!ok || size <= 0)
            throw TError(QStringLiteral("bad font size"));
        font.setPointSize(size);
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        QString styles = comma < 0 ? rest : rest.left(comma);
        rest = comma < 0 ? QString() : rest.mid(comma + 1);
        styles = QLatin1Char('|') + styles.trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        font.setBold(styles.contains(QLatin1String("|Bold")));
        font.setItalic(styles.contains(QLatin1String("|Italic")));
        font.setUnderline(styles.contains(QLatin1String("|Underline")));
        font.setStrikeOut(styles.contains(QLatin1String("|Strikeout")));
        if (color && comma >= 0)
            *color = NameToColor(rest.trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')));
    } catch (const std::exception &) {
    }
}

TMemoDBViewForm::TMemoDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    DBMemo = new QPlainTextEdit(this);
    DBMemo->setObjectName(QStringLiteral("DBMemo"));
    DBMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DBMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo->setReadOnly(true);
    // The selection stays visible when the memo loses the focus.
    QPalette palette = DBMemo->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    DBMemo->setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBMemo);
    connect(DBMemo, &QPlainTextEdit::textChanged, this, &TMemoDBViewForm::MemoChanged);


    SearchFind1 = new QAction(QStringLiteral("&Find..."), this);
    SearchFind1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    SearchFind1->setToolTip(QStringLiteral("Find"));
    SearchFind1->setStatusTip(QStringLiteral("Finds the specified text"));
    SearchFindNext1 = new QAction(QStringLiteral("Find &Next"), this);
    SearchFindNext1->setShortcut(QKeySequence(Qt::Key_F3));
    SearchFindNext1->setToolTip(QStringLiteral("Find Next"));
    SearchFindNext1->setStatusTip(QStringLiteral("Repeats the last find"));
    SearchReplace1 = new QAction(QStringLiteral("&Replace"), this);
    SearchReplace1->setToolTip(QStringLiteral("Replace"));
    SearchReplace1->setStatusTip(QStringLiteral("Replaces specific text with different text"));
    for (QAction *action : {SearchFind1, SearchFindNext1, SearchReplace1}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(SearchFind1, &QAction::triggered, this, &TMemoDBViewForm::SearchFind1Execute);
    connect(SearchFindNext1, &QAction::triggered, this, &TMemoDBViewForm::SearchFindNext1Execute);
    connect(SearchReplace1, &QAction::triggered, this, &TMemoDBViewForm::SearchReplace1Execute);
    FFindAction = SearchFind1;
    FFindNextAction = SearchFindNext1;
    FReplaceAction = SearchReplace1;

    const QString fontText = ReadRegString(ViewerRegKey, QStringLiteral("font"));
    if (!fontText.isEmpty()) {
        QFont font = DBMemo->font();
        QColor color;
        TextToFont(fontText, font, &color);
        ApplyFont(font, color);
    }
}

QString TMemoDBViewForm::GetFileFilter() const
{
    return QStringLiteral("Text file (*.txt)|*.txt|All (*.*)|*.*");
}

void TMemoDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    FLoading = true;
    DBMemo->setPlainText(link && link->HasField() ? link->Text() : QString());
    DBMemo->document()->setModified(false);
    FLoading = false;
    DBMemo->setReadOnly(!link || !link->CanModify());
}

void TMemoDBViewForm::UnbindField()
{
    FDataLink = nullptr;
    FLoading = true;
    DBMemo->clear();
    DBMemo->document()->setModified(false);
    FLoading = false;
    DBMemo->setReadOnly(true);
}

void TMemoDBViewForm::MemoChanged()
{
    // Typing puts the row into edit state, as a data-aware memo does, so
    // that leaving the row asks whether to save.
    if (FLoading || !FDataLink || !DBMemo->document()->isModified())
        return;
    FDataLink->Edit();
}

void TMemoDBViewForm::ApplyPendingEdits()
{
    if (FDataLink && DBMemo->document()->isModified() && FDataLink->Editing()) {
        FDataLink->SetText(DBMemo->toPlainText());
        DBMemo->document()->setModified(false);
    }
}

void TMemoDBViewForm::SaveValueToPath(const QString &path)
{
    if (!FDataLink)
        return;
    if (FDataLink->IsBlobField()) {
        TDBViewForm::SaveValueToPath(path);
        return;
    }
    WriteBytesToFile(AsCrLfLines(FDataLink->Text()).toUtf8(), path);
    ShowSaved(path);
}

void TMemoDBViewForm::LoadValueFromPath(const QString &path)
{
    if (!FDataLink)
        return;
    if (FDataLink->IsBlobField()) {
        TDBViewForm::LoadValueFromPath(path);
    } else {
        const QString text = ReadTextFile(path);
        FDataLink->SetText(text.isEmpty() ? QStringLiteral("\r\n") : text);
    }
    // The memo shows what the field now holds.
    BindField(FDataLink);
}

void TMemoDBViewForm::ChooseFont()
{
    // Made on first use: building the font list takes a while.
    if (!dlgFontText) {
        dlgFontText = new QFontDialog(this);
        dlgFontText->setOption(QFontDialog::DontUseNativeDialog);
    }
    dlgFontText->setCurrentFont(DBMemo->font());
    if (dlgFontText->exec() != QDialog::Accepted)
        return;
    SetTextFont(dlgFontText->selectedFont(), FTextColor);
}

void TMemoDBViewForm::ApplyFont(const QFont &font, const QColor &color)
{
    DBMemo->setFont(font);
    FTextColor = color;
    if (color.isValid()) {
        QPalette p = DBMemo->palette();
        p.setColor(QPalette::Text, color);
        DBMemo->setPalette(p);
    }
}

void TMemoDBViewForm::SetTextFont(const QFont &font, const QColor &color)
{
    ApplyFont(font, color);
    WriteRegString(ViewerRegKey, QStringLiteral("font"), FontToText(font, &color));
}

TTextSearchDialog *TMemoDBViewForm::SearchDialog(bool replace)
{
    TTextSearchDialog *&dialog = replace ? FReplaceDialog : FFindDialog;
    if (!dialog) {
        dialog = new TTextSearchDialog(replace, this);
        connect(dialog, &TTextSearchDialog::FindRequested, this,
                [this](const QString &text, QTextDocument::FindFlags flags) {
                    FLastFind = text;
                    FLastFlags = flags;
                    FindText(text, flags);
                });
        connect(dialog, &TTextSearchDialog::ReplaceRequested, this,
                [this](const QString &text, const QString &with, QTextDocument::FindFlags flags, bool all) {
                    FLastFind = text;
                    FLastFlags = flags;
                    ReplaceText(text, with, flags, all);
                });
    }
    const QString selected = DBMemo->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        dialog->SetFindText(selected);
    return dialog;
}

void TMemoDBViewForm::SearchFind1Execute()
{
    TTextSearchDialog *dialog = SearchDialog(false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TMemoDBViewForm::SearchFindNext1Execute()
{
    if (FLastFind.isEmpty())
        SearchFind1Execute();
    else
        FindText(FLastFind, FLastFlags);
}

void TMemoDBViewForm::SearchReplace1Execute()
{
    TTextSearchDialog *dialog = SearchDialog(true);
    dialog->SetReplaceAllowed(!DBMemo->isReadOnly());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool TMemoDBViewForm::FindText(const QString &text, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return false;
    if (DBMemo->find(text, flags))
        return true;
    QApplication::beep();
    return false;
}

int TMemoDBViewForm::ReplaceText(const QString &text, const QString &with, QTextDocument::FindFlags flags, bool all)
{
    if (text.isEmpty() || DBMemo->isReadOnly())
        return 0;
    const Qt::CaseSensitivity cs = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int count = 0;
    if (all) {
        QTextCursor start(DBMemo->document());
        DBMemo->setTextCursor(start);
        QTextCursor edit(DBMemo->document());
        edit.beginEditBlock();
        while (DBMemo->find(text, flags & ~QTextDocument::FindBackward)) {
            QTextCursor found = DBMemo->textCursor();
            found.insertText(with);
            ++count;
        }
        edit.endEditBlock();
        return count;
    }
    QTextCursor cursor = DBMemo->textCursor();
    if (cursor.hasSelection() && cursor.selectedText().compare(text, cs) == 0) {
        cursor.insertText(with);
        ++count;
    }
    FindText(text, flags);
    return count;
}

} // namespace tarnwick
