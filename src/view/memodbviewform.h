#pragma once

#include "view/dbviewform.h"
#include "view/largetextview.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>

class QFontDialog;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;

namespace tarnwick {

class TTextSearchDialog;

// The plain-text view: the field's text in a memo, edited in place. The
// first change puts the row into edit state; ApplyPendingEdits hands the
// text to the field. Its font is shared by every text view through the
// value "font" under "Software\Corveth\Tarnwick".
//
// A value larger than LargeTextBytes is not put into the memo (which takes
// about seven times a text's size and lays it out at once): BindField only
// starts reading it a piece per event-loop pass, with a busy cursor, while
// the window paints and takes input; then LargeText shows it read-only from
// the bytes that the data link holds, and typing there is refused with a
// message. Load, Save and the search actions work on it as usual.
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
    // Values above this size are shown read-only by LargeText.
    static constexpr qint64 LargeTextBytes = qint64(4) << 20;
    // How much of a large value is read and indexed per event-loop pass.
    static constexpr qint64 LoadPieceBytes = qint64(2) << 20;

    // True while a large value is being read.
    [[nodiscard]] bool Loading() const;
    // True when the bound value is shown by LargeText.
    [[nodiscard]] bool ShowsLargeText() const { return FLarge; }
    // Reads the rest of a large value now.
    void FinishLoading();

    // Gives the memo `font` and stores it as the text views' font.
    void SetTextFont(const QFont &font, const QColor &color);

    // Searches the memo from the cursor; false (and a beep) when not found.
    bool FindText(const QString &text, QTextDocument::FindFlags flags);
    // Replaces the selection when it matches, then finds the next match;
    // with `all`, every match from the start. Returns the replacements made.
    int ReplaceText(const QString &text, const QString &with, QTextDocument::FindFlags flags, bool all);

    QPlainTextEdit *DBMemo;
    TLargeTextView *LargeText;
    QLabel *lblLarge;
    QFontDialog *dlgFontText = nullptr;
    QAction *SearchFind1;
    QAction *SearchFindNext1;
    QAction *SearchReplace1;

Q_SIGNALS:
    // A large value has been read and is shown (or could not be read).
    void LargeTextLoaded();

private:
    void LoadStep();
    void StopLoading();
    void LargeTextRefused();
    [[nodiscard]] QString LargeTextNote(const QString &what) const;
    void SearchFind1Execute();
    void SearchFindNext1Execute();
    void SearchReplace1Execute();
    void MemoChanged();
    void ApplyFont(const QFont &font, const QColor &color);
    [[nodiscard]] TTextSearchDialog *SearchDialog(bool replace);

    bool FLoading = false;
    // The shown value ends its lines with CR LF, which the editor turns into LF.
    bool FCrLf = false;
    QStackedWidget *FPages;
    QWidget *FLargePage;
    QTimer *FLoadTimer;
    bool FLarge = false;
    qint64 FLargeSize = 0;
    quint64 FLoadGeneration = 0;
    TTextRowIndex FIndex;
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
