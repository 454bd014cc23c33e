#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tarnwick {

// The find and the replace dialog of the text views: modeless, it asks its
// view to search or replace and stays open.
class TTextSearchDialog : public QDialog
{
    Q_OBJECT
public:
    TTextSearchDialog(bool replace, QWidget *parent = nullptr);
    void SetFindText(const QString &text);
    void SetReplaceAllowed(bool allowed);
    [[nodiscard]] QTextDocument::FindFlags Flags() const;

    QLineEdit *edtFind;
    QLineEdit *edtReplace = nullptr;
    QCheckBox *chkCase;
    QCheckBox *chkWholeWord;
    QCheckBox *chkUp;
    QPushButton *btnFindNext;
    QPushButton *btnReplace = nullptr;
    QPushButton *btnReplaceAll = nullptr;

Q_SIGNALS:
    void FindRequested(const QString &text, QTextDocument::FindFlags flags);
    void ReplaceRequested(const QString &text, const QString &with, QTextDocument::FindFlags flags, bool all);
};

} // namespace tarnwick
