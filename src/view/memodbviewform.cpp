/*
 * The text view of a field: a value up to LargeTextBytes goes into an editable QPlainTextEdit, and
 * a larger one is read a piece per timer tick into a TTextRowIndex, then handed with its bytes to
 * a read-only TLargeTextView. BindField picks the page and starts the read, LoadStep advances it,
 * and StopLoading ends it; if the data link's ValueGeneration changes mid-read, LoadStep restarts
 * through BindField. The font and colour are kept as one text under ViewerRegKey, written by
 * FontToText and ColorToName and read back by TextToFont and NameToColor. Find and Replace dialogs
 * are made on first use and remember the last search for Find Next; replacing works only on the
 * editable memo.
 */
#include "view/memodbviewform.h"

#include "app/registry.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "view/fielddatalink.h"
#include "view/textsearchdialog.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tarnwick {

// Read once in the constructor and written by SetTextFont, both under the value name "font".
const QString ViewerRegKey = QStringLiteral("Software\\Corveth\\Tarnwick");

namespace {

// Rgb is 0xRRGGBB as QColor(QRgb) reads it, which makes the colour opaque.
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
    // Empty text stays empty rather than becoming a lone CR LF.
    if (text.isEmpty())
        return text;
    QString normal = text;
    // CR LF must be folded before lone CRs, or each CR LF would become two line breaks; e.g.
    // "a\rb\n" gives "a\nb\n", splits to "a", "b", "" and returns "a\r\nb\r\n".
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
    // QColor compares alpha too, so only an opaque colour can match a standard name.
    for (const TNamedColor &c : StandardColors)
        if (QColor(c.Rgb) == color)
            return QLatin1String(c.Name);
    // Blue comes first, so QColor(0x12, 0x34, 0xAB) gives "$00AB3412"; toUpper makes the hex
    // digits capitals.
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
    // A "$" prefix means hex, anything else is read as decimal.
    const uint value = name.startsWith(QLatin1Char('$')) ? name.mid(1).toUInt(&ok, 16) : name.toUInt(&ok);
    if (!ok)
        throw TError(QStringLiteral("'") + name + QStringLiteral("' is not a valid color"));
    // The low byte is red, matching ColorToName's "$00BBGGRR": "$00AB3412" gives red 0x12, green
    // 0x34, blue 0xAB; bits above 24 are dropped.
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
    // Falls back to the rounded fractional size when pointSize() has no positive whole size.
    const int size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    // The first part is always 1; e.g. a bold italic 10-point Courier gives `1, "Courier", 10,
    // [Bold|Italic]`.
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
        // Each part keeps the space after the comma before it, which the next steps strip.
        nextPart(); // character set: fonts here have none
        const QString name = nextPart();
        if (name.size() < 3)
            throw TError(QStringLiteral("bad font name"));
        // The part reads ` "Courier"`: mid(2, size - 3) drops the space and both quotes.
        font.setFamily(name.mid(2, name.size() - 3));
        bool ok = false;
        // mid(1) drops the leading space, so " 10" reads as 10.
        const int size = nextPart().mid(1).toInt(&ok);
        if (!ok || size <= 0)
            throw TError(QStringLiteral("bad font size"));
        font.setPointSize(size);
        // A comma after the styles means a colour part follows; without one the styles run to the
        // end.
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        QString styles = comma < 0 ? rest : rest.left(comma);
        rest = comma < 0 ? QString() : rest.mid(comma + 1);
        // A leading '|' lets each style match as "|Name", so "[Bold|Italic]" becomes
        // "|Bold|Italic".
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
    connect(DBMemo, &QPlainTextEdit::textChanged, this, &TMemoDBViewForm::MemoChanged);

    // The large page stacks the note label above the view, and the view takes all the spare
    // height.
    FLargePage = new QWidget;
    lblLarge = new QLabel;
    lblLarge->setObjectName(QStringLiteral("lblLarge"));
    lblLarge->setWordWrap(true);
    lblLarge->setContentsMargins(4, 2, 4, 2);
    LargeText = new TLargeTextView;
    LargeText->setObjectName(QStringLiteral("LargeText"));
    // The same palette keeps its selection visible without the focus, as in the memo.
    LargeText->setPalette(palette);
    connect(LargeText, &TLargeTextView::EditRefused, this, &TMemoDBViewForm::LargeTextRefused);
    auto *largeLayout = new QVBoxLayout(FLargePage);
    largeLayout->setContentsMargins(0, 0, 0, 0);
    largeLayout->setSpacing(0);
    largeLayout->addWidget(lblLarge);
    largeLayout->addWidget(LargeText, 1);
    // Page order is the memo first, then the large page; BindField and UnbindField switch between
    // them.
    FPages = new QStackedWidget;
    FPages->addWidget(DBMemo);
    FPages->addWidget(FLargePage);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPages);
    // A zero timer: one piece per pass of the event loop, which paints and
    // takes input in between.
    FLoadTimer = new QTimer(this);
    FLoadTimer->setInterval(0);
    connect(FLoadTimer, &QTimer::timeout, this, &TMemoDBViewForm::LoadStep);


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
        // The shortcuts fire only while the focus is inside this form.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(SearchFind1, &QAction::triggered, this, &TMemoDBViewForm::SearchFind1Execute);
    connect(SearchFindNext1, &QAction::triggered, this, &TMemoDBViewForm::SearchFindNext1Execute);
    connect(SearchReplace1, &QAction::triggered, this, &TMemoDBViewForm::SearchReplace1Execute);
    FFindAction = SearchFind1;
    FFindNextAction = SearchFindNext1;
    FReplaceAction = SearchReplace1;

    // The stored font is applied with ApplyFont, not SetTextFont, so reading it does not write it
    // back; no stored value keeps the memo's default font.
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

namespace {

QString MiB(qint64 bytes)
{
    // The C locale always uses '.' for the point: 5242880 bytes gives "5.0 MiB".
    return QLocale::c().toString(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

void TMemoDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    // Any read still running for an earlier value is stopped before its index and view are
    // cleared.
    StopLoading();
    LargeText->Clear();
    FIndex.Clear();
    // A null value or a missing field counts as size 0 and always goes into the memo.
    FLargeSize = link && link->HasField() && !link->IsNull() ? link->Size() : 0;
    // Strictly greater: a value of exactly LargeTextBytes still goes into the memo.
    FLarge = FLargeSize > LargeTextBytes;
    // FLoading makes MemoChanged ignore the textChanged that setPlainText emits, so binding never
    // starts an edit.
    FLoading = true;
    const QString text = link && link->HasField() && !FLarge ? link->Text() : QString();
    // True only when every LF is part of a CR LF: "a\r\nb\n" gives false, so ApplyPendingEdits
    // then writes LF back unchanged.
    FCrLf = text.contains(QLatin1String("\r\n")) && text.count(QLatin1Char('\n')) == text.count(QLatin1String("\r\n"));
    DBMemo->setPlainText(text);
    DBMemo->document()->setModified(false);
    FLoading = false;
    DBMemo->setReadOnly(FLarge || !link || !link->CanModify());
    FPages->setCurrentWidget(FLarge ? FLargePage : static_cast<QWidget *>(DBMemo));
    if (!FLarge)
        return;
    // LoadStep compares against this to notice a value that changed during the read.
    FLoadGeneration = link->ValueGeneration();
    lblLarge->setText(QStringLiteral("Reading the value (") + MiB(FLargeSize) + QStringLiteral(")..."));
    setCursor(Qt::BusyCursor);
    LargeText->viewport()->setCursor(Qt::BusyCursor);
    FLoadTimer->start();
}

void TMemoDBViewForm::UnbindField()
{
    // Must come before StopLoading, which stops the timer and would make Loading() false, skipping
    // the cancel.
    if (FDataLink && Loading())
        FDataLink->CancelReadPiece();
    StopLoading();
    FDataLink = nullptr;
    FLarge = false;
    LargeText->Clear();
    FIndex.Clear();
    FPages->setCurrentWidget(DBMemo);
    FLoading = true;
    DBMemo->clear();
    DBMemo->document()->setModified(false);
    FLoading = false;
    DBMemo->setReadOnly(true);
}

bool TMemoDBViewForm::Loading() const
{
    return FLoadTimer->isActive();
}

void TMemoDBViewForm::StopLoading()
{
    FLoadTimer->stop();
    unsetCursor();
    LargeText->viewport()->setCursor(Qt::IBeamCursor);
}

void TMemoDBViewForm::LoadStep()
{
    if (!FDataLink) {
        StopLoading();
        return;
    }
    if (FDataLink->ValueGeneration() != FLoadGeneration) {
        // The value changed under the read: start again on the new one.
        BindField(FDataLink);
        return;
    }
    try {
        // Reading may run ahead of indexing; the value is final only when ReadPiece returns true
        // and the index has reached every byte read.
        const bool read = FDataLink->ReadPiece(LoadPieceBytes);
        const QByteArrayView bytes = FDataLink->BytesRead();
        // Indexing advances at most LoadPieceBytes per pass: with 6 MiB read and 2 MiB indexed,
        // upto is 4 MiB.
        const qint64 upto = qMin<qint64>(bytes.size(), FIndex.BytesIndexed() + LoadPieceBytes);
        const bool final = read && upto == bytes.size();
        FIndex.Extend(bytes.first(upto), final);
        if (!final) {
            // Averages read and indexed progress: a 10 MiB value with 6 MiB read and upto 4 MiB
            // shows (6 + 4) * 50 / 10 = 50%.
            const qint64 percent = FLargeSize > 0 ? (bytes.size() + upto) * 50 / FLargeSize : 100;
            lblLarge->setText(QStringLiteral("Reading the value (") + MiB(FLargeSize) + QStringLiteral(")... ")
                              + QString::number(qMin<qint64>(percent, 100)) + QLatin1Char('%'));
            return;
        }
        StopLoading();
        // The index is moved into the view; Clear puts the moved-from member back into a known
        // empty state.
        LargeText->SetText(FDataLink->Bytes(), std::move(FIndex));
        FIndex.Clear();
        lblLarge->setText(LargeTextNote(QStringLiteral("it is shown read-only")));
    } catch (const std::exception &e) {
        StopLoading();
        // The timer is stopped first so no further step runs on the failed read.
        FDataLink->CancelReadPiece();
        lblLarge->setText(QStringLiteral("The value cannot be read: ") + ExceptionMessage(e));
    }
    // Emitted only once the value is shown or has failed; unfinished passes return above without
    // it.
    Q_EMIT LargeTextLoaded();
}

void TMemoDBViewForm::FinishLoading()
{
    // Runs the remaining steps at once, blocking the event loop until the read ends or fails.
    while (Loading())
        LoadStep();
}

QString TMemoDBViewForm::LargeTextNote(const QString &what) const
{
    QString note = QStringLiteral("This value holds ") + MiB(FLargeSize) + QStringLiteral(": too large to edit as text, ")
        + what + QLatin1Char('.');
    // The hint to use the Hex tab or Load appears only when the field can be changed.
    if (FDataLink && FDataLink->CanModify())
        note += QStringLiteral(" Change it on the Hex tab or with Load.");
    return note;
}

void TMemoDBViewForm::LargeTextRefused()
{
    QApplication::beep();
    // The note replaces the label's text until the next bind or load.
    lblLarge->setText(LargeTextNote(QStringLiteral("typing is refused here")));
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
    if (FDataLink && !FLarge && DBMemo->document()->isModified() && FDataLink->Editing()) {
        // An edit changes what was typed, not how every line of the value ends.
        QString text = DBMemo->toPlainText();
        // The editor holds LF only, so CR LF is restored only for a value that used it on every
        // line.
        if (FCrLf)
            text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        FDataLink->SetText(text);
        // Clearing the flag keeps the same text from being handed to the field twice.
        DBMemo->document()->setModified(false);
    }
}

void TMemoDBViewForm::SaveValueToPath(const QString &path)
{
    if (!FDataLink)
        return;
    if (FDataLink->IsBlobField()) {
        // Blob fields are saved as their bytes by the base form; other fields are saved as UTF-8
        // text with CR LF line ends.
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
        // An empty file is stored as a single CR LF, not as empty text.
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
    // The current text colour is kept; only the font comes from the dialog.
    SetTextFont(dlgFontText->selectedFont(), FTextColor);
}

void TMemoDBViewForm::ApplyFont(const QFont &font, const QColor &color)
{
    DBMemo->setFont(font);
    LargeText->setFont(font);
    FTextColor = color;
    // An invalid colour leaves both palettes' text colour as it was.
    if (color.isValid()) {
        QPalette p = DBMemo->palette();
        p.setColor(QPalette::Text, color);
        DBMemo->setPalette(p);
        LargeText->setPalette(p);
    }
}

void TMemoDBViewForm::SetTextFont(const QFont &font, const QColor &color)
{
    ApplyFont(font, color);
    // Also stores the font text with its colour so every text view starts with it.
    WriteRegString(ViewerRegKey, QStringLiteral("font"), FontToText(font, &color));
}

TTextSearchDialog *TMemoDBViewForm::SearchDialog(bool replace)
{
    // A reference to the member, so a dialog made here is stored in the right field.
    TTextSearchDialog *&dialog = replace ? FReplaceDialog : FFindDialog;
    if (!dialog) {
        dialog = new TTextSearchDialog(replace, this);
        // Both requests remember the text and flags so Find Next can repeat them.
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
    // QTextCursor marks line breaks with U+2029, so only a selection within one line fills in the
    // find text.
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
    // With no earlier search, Find Next opens the Find dialog instead.
    if (FLastFind.isEmpty())
        SearchFind1Execute();
    else
        FindText(FLastFind, FLastFlags);
}

void TMemoDBViewForm::SearchReplace1Execute()
{
    TTextSearchDialog *dialog = SearchDialog(true);
    // The dialog offers replacing only when the memo is editable, which excludes large values.
    dialog->SetReplaceAllowed(!DBMemo->isReadOnly());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool TMemoDBViewForm::FindText(const QString &text, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return false;
    if (FLarge) {
        // A large value must be fully read first so the search covers all of it.
        FinishLoading();
        if (LargeText->Find(text, flags))
            return true;
    } else if (DBMemo->find(text, flags)) {
        return true;
    }
    QApplication::beep();
    return false;
}

int TMemoDBViewForm::ReplaceText(const QString &text, const QString &with, QTextDocument::FindFlags flags, bool all)
{
    // Large and read-only values return 0 without searching.
    if (text.isEmpty() || DBMemo->isReadOnly() || FLarge)
        return 0;
    const Qt::CaseSensitivity cs = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    int count = 0;
    if (all) {
        // Replace-all always starts at the top and searches forwards, whatever FindBackward says;
        // insertText leaves the cursor after the new text, so a `with` that contains `text` is not
        // matched again.
        QTextCursor start(DBMemo->document());
        DBMemo->setTextCursor(start);
        QTextCursor edit(DBMemo->document());
        // The edit block makes the whole replace-all a single undo step.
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
    // Replaces only a selection that equals `text` under the chosen case rule, then moves to the
    // next match, so count is 0 or 1.
    if (cursor.hasSelection() && cursor.selectedText().compare(text, cs) == 0) {
        cursor.insertText(with);
        ++count;
    }
    FindText(text, flags);
    return count;
}

} // namespace tarnwick
