#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QsciScintilla;

namespace tarnwick {

// "Sql Message": a message line above a read-only SQL text, with Close.
class TSqlMessageForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSqlMessageForm(QWidget *parent = nullptr);

    // The message in red when `red`, else in the default colour.
    void SetMessage(const QString &text, bool red);
    void SetSqlText(const QString &text);
    [[nodiscard]] QString SqlText() const;

    QLabel *lblMessage;
    QsciScintilla *memSql;
    QPushButton *btnClose;
};

// An SQL editor with the program's SQL highlighting and monospaced font.
[[nodiscard]] QsciScintilla *CreateSqlEditor(QWidget *parent = nullptr);

} // namespace tarnwick
