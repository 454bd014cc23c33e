#pragma once

#include "view/dbviewform.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>

class QFontDialog;
class QPlainTextEdit;

namespace tarnwick {

class TTextSearchDialog;

// The plain-text view: the field's text in a memo, edited in place. The
// first change puts the row into edit state; ApplyPendingEdits hands the
// text to the field. Its font is shared by every text view through the
// value "font" under "Software\Corveth\Tarnwick".
class TMemoDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TMemoDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Text"); }
    [[nodiscard]] QString GetFileFilter() const override;
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;
    void SaveValueToPath(const QString &path) override;
    void LoadValueFromPath(const QString &path) override;
    void ApplyPendingEdits() override;
    void ChooseFont() override;
    // Gives the memo `font` and stores it as the text views' font.
    void SetTextFont(const QFont &font, const QColor &color);

    // Searches the memo from the cursor; false (and a beep) when not found.
    bool FindText(const QString &text, QTextDocument::FindFlags flags);
    // Replaces the selection when it matches, then finds the next match;
    // with `all`, every match from the start. Returns the replacements made.
    int ReplaceText(const QString &text, const QString &with, QTextDocument::FindFlags flags, bool all);

    QPlainTextEdit *DBMemo;
    QFontDialog *dlgFontText = nullptr;
    QAction *SearchFind1;
    QAction *SearchFindNext1;
    QAction *SearchReplace1;

private:
    void SearchFind1Execute();
    void SearchFindNext1Execute();
    void SearchReplace1Execute();
    void MemoChanged();
    void ApplyFont(const QFont &font, const QColor &color);
    [[nodiscard]] TTextSearchDialog *SearchDialog(bool replace);

    bool FLoading = false;
    QColor FTextColor; // invalid: the default text colour
    QString FLastFind;
    QTextDocument::FindFlags FLastFlags;
    TTextSearchDialog *FFindDialog = nullptr;
    TTextSearchDialog *FReplaceDialog = nullptr;
};

// The registry key of the viewer settings.
extern const QString ViewerRegKey;

// The font text "charset, \"name\", size, [styles]" with ", [colour]" when
// `color` is given.
[[nodiscard]] QString FontToText(const QFont &font, const QColor *color);
// Reads a font text into `font` (and `color` when given); the parts read
// before an error stay, the error is ignored.
void TextToFont(const QString &text, QFont &font, QColor *color);
// A colour's name: clWindowText for the default text colour, a standard
// colour's name, otherwise "$00BBGGRR"; and back (an invalid colour for
// clWindowText, raising TError for text that is neither).
[[nodiscard]] QString ColorToName(const QColor &color);
[[nodiscard]] QColor NameToColor(const QString &name);

} // namespace tarnwick
