/*
 * Builds the "Sql Message" dialog and the SQL editor factory it uses. CreateSqlEditor returns a
 * QScintilla editor with an SQL lexer in the system fixed font, line numbers and auto-indent. The
 * dialog puts a wrapping, mouse-selectable message label above a read-only instance of that
 * editor, with Close at the bottom right. Callers fill it after construction through SetMessage
 * and SetSqlText.
 */
#include "ui/sqlmessageform.h"

#include "ui/sqleditor.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

QsciScintilla *CreateSqlEditor(QWidget *parent)
{
    auto *editor = new QsciScintilla(parent);
    auto *lexer = new QsciLexerSQL(editor);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Both the default font and the font of every lexer style are set, so keywords, strings and
    // comments all stay monospaced.
    lexer->setDefaultFont(mono);
    lexer->setFont(mono);
    editor->setLexer(lexer);
    editor->setUtf8(true);
    // Margin 0 is as wide as the text "000", which leaves room for three-digit line numbers.
    editor->setMarginWidth(0, QStringLiteral("000"));
    // The horizontal scroll bar follows the longest line instead of a fixed width.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    editor->setMarginLineNumbers(0, true);
    editor->setAutoIndent(true);
    return editor;
}

TSqlMessageForm::TSqlMessageForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Sql Message"));
    resize(511, 331);
    lblMessage = new QLabel;
    lblMessage->setWordWrap(true);
    lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Created without a parent; adding it to the layout below makes it a child of the dialog.
    memSql = CreateSqlEditor();
    memSql->setReadOnly(true);
    btnClose = new QPushButton(QStringLiteral("Close"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(memSql, 1);
    layout->addLayout(buttons);
}

void TSqlMessageForm::SetMessage(const QString &text, bool red)
{
    lblMessage->setText(text);
    QPalette palette = lblMessage->palette();
    // The normal colour comes from a fresh application palette, not the label's last colour, so a
    // plain message after a red one turns back to the normal colour.
    palette.setColor(QPalette::WindowText, red ? QColor(Qt::red) : QPalette().color(QPalette::WindowText));
    lblMessage->setPalette(palette);
}

void TSqlMessageForm::SetSqlText(const QString &text)
{
    memSql->setText(text);
}

QString TSqlMessageForm::SqlText() const
{
    return memSql->text();
}

} // namespace tarnwick
