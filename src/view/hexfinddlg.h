#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tarnwick {

// The state of a search, kept in a find action and copied into find next.
struct TFindRec
{
    QString FindText;
    QString SearchData; // one character per byte value, or the text's characters
    bool IgnoreCase = false;
    bool IsText = false;
};

// The state of a replacement, kept in the replace action.
struct TReplaceRec
{
    QString FindText;
    QString ReplaceText;
    QString FindData;
    QString ReplaceData;
    bool IgnoreCase = false;
    bool FindIsText = false;
    bool ReplaceIsText = false;
    bool ReplaceAll = false;
};

// "Find": text or hex data to search for. Created for one use.
class TdlgFind : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgFind(QWidget *owner = nullptr);
    // Fills the controls from `rec`; on OK reads them back and returns true,
    // otherwise leaves `rec` as it was.
    bool Execute(TFindRec &rec);
    void Load(const TFindRec &rec);
    void Store(TFindRec &rec) const;

    QLineEdit *edFind;
    QCheckBox *cbText;
    QCheckBox *cbNoCase;
    QPushButton *btnFind;
    QPushButton *btnCancel;
};

// "Replace": search and replacement text or hex data.
class TdlgReplace : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgReplace(QWidget *owner = nullptr);
    bool Execute(TReplaceRec &rec);
    void Load(const TReplaceRec &rec);
    void Store(TReplaceRec &rec) const;
    [[nodiscard]] bool ReplaceAllMarked() const { return FReplaceAll; }

    QLineEdit *edFind;
    QCheckBox *cbFindText;
    QCheckBox *cbNoCase;
    QLineEdit *edReplace;
    QCheckBox *cbReplaceText;
    QPushButton *btnReplace;
    QPushButton *btnReplaceAll;
    QPushButton *btnCancel;

private:
    void UpdateButtons();
    bool FReplaceAll = false;
};

// Is-text of a three-state box: undecided means "not looks-like-hex".
[[nodiscard]] bool DecideIsText(const QCheckBox *box, const QString &text);

} // namespace tarnwick
