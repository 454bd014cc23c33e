#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QFileDialog;
class QLabel;
class QStackedWidget;

namespace tarnwick {

class TFieldDataLink;

// A busy cursor while a view reads or renders a value.
class TBusyCursor
{
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// The base of every view of the field edit window: a borderless widget that
// fills one tab and shows the field of the current row in one way.
//
// Lifecycle: created hidden, once per field editor, by the selector's AddView,
// which places it on its tab. The window binds the active view to the data
// link when it shows a row (BindField) and unbinds it before showing another
// row, on leaving its tab (BLOB editor) and on closing (UnbindField).
//
// Loading and saving the value: a view never reads the value in its
// constructor. BindField may read it at once (views that must hold the value
// whole: text, rich text, HTML, image, PDF use TFieldDataLink::Bytes or Text,
// which read it once per row and share it), or lazily: a view that pages the
// value (hex) keeps only the link and reads ranges with
// TFieldDataLink::ReadRange / Size, which read binary LOBs of rowid tables
// incrementally by rowid. A view keeps its edits to itself until
// ApplyPendingEdits, which hands them to the link (SetBytes / SetText); the
// row is posted by the window after "Save Changes?". SaveValueToFile streams
// the value (TFieldDataLink::SaveToStream) unless a view writes its own form.
//
// Errors are raised as TError and are not caught here.
class TDBViewForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDBViewForm(QWidget *parent = nullptr);
    ~TDBViewForm() override;

    // The tab caption.
    [[nodiscard]] virtual QString Caption() const = 0;

    // The filter of both file dialogs, "Text|pattern;pattern|Text|pattern".
    [[nodiscard]] virtual QString GetFileFilter() const;
    virtual void BindField(TFieldDataLink *link);
    virtual void UnbindField();
    // Run the save (open) dialog and save (load) the value; nothing happens
    // when the dialog is cancelled.
    virtual void SaveValueToFile();
    virtual void LoadValueFromFile();
    virtual void ApplyPendingEdits();
    virtual void ChooseFont();

    // The file steps of SaveValueToFile / LoadValueFromFile without their
    // dialogs. The base writes the field's bytes (then "File PATH saved.")
    // and loads a file's bytes into the field.
    virtual void SaveValueToPath(const QString &path);
    virtual void LoadValueFromPath(const QString &path);

    [[nodiscard]] TFieldDataLink *DataLink() const { return FDataLink; }

    // The rich text, HTML and XML views build a document of the whole value
    // on the window's thread, which takes Qt minutes at tens of MiB; above
    // this size they show a note instead until the user asks for the value.
    static constexpr qint64 DocumentBytesLimit = qint64(4) << 20;
    // True while the note stands in for a value above DocumentBytesLimit.
    [[nodiscard]] bool HoldsBackValue() const { return FHeldBack; }
    // What the note's button does: shows the bound value here after all.
    void ShowHeldBackValue();

    // The search actions; null where the view has none.
    [[nodiscard]] QAction *FindAction() const { return FFindAction; }
    [[nodiscard]] QAction *FindNextAction() const { return FFindNextAction; }
    [[nodiscard]] QAction *ReplaceAction() const { return FReplaceAction; }

    // The view's file dialogs, created on first use with GetFileFilter.
    [[nodiscard]] QFileDialog *OpenDialog();
    [[nodiscard]] QFileDialog *SaveDialog();

protected:
    // Runs a dialog; the chosen path, or empty when cancelled.
    [[nodiscard]] static QString RunFileDialog(QFileDialog *dialog);
    // Shows "File " + path + " saved.".
    void ShowSaved(const QString &path);
    // Raises when `path` (or the file a link there leads to) is the open
    // database or one of its journals: saving the value there would replace
    // the database under the open connection.
    void CheckSaveTarget(const QString &path) const;
    // The free WriteBytesToFile after CheckSaveTarget. It hides the free
    // function in every view, so each view's own save form is checked too.
    void WriteBytesToFile(const QByteArray &bytes, const QString &path) const;
    // The free ReadTextFile, refusing what is not a regular file, as
    // ReadBytesFromFile does; it hides the free function in every view.
    [[nodiscard]] static QString ReadTextFile(const QString &path);
    // Puts `content` beside the note for large values and returns the pair
    // for the view's layout.
    [[nodiscard]] QWidget *WithLargeValueNote(QWidget *content);
    // Decides for the value `link` holds: true, with the note shown, when it
    // is above DocumentBytesLimit and the user has not asked for it since the
    // last UnbindField; false, with the content shown, otherwise.
    [[nodiscard]] bool HoldBackLargeValue(TFieldDataLink *link);

    QPointer<TFieldDataLink> FDataLink;
    QAction *FFindAction = nullptr;
    QAction *FFindNextAction = nullptr;
    QAction *FReplaceAction = nullptr;

private:
    [[nodiscard]] QFileDialog *CreateFileDialog(bool save);

    QFileDialog *FOpenDialog = nullptr;
    QFileDialog *FSaveDialog = nullptr;
    QStackedWidget *FLargeStack = nullptr;
    QLabel *FLargeNote = nullptr;
    bool FHeldBack = false;
    bool FLargeAsked = false;
};

// "All (*.*)|*.*"
extern const QString BaseFileFilter;

// A dialog filter "Text|pattern;pattern|..." as Qt name filters.
[[nodiscard]] QStringList FileFilterToNameFilters(const QString &filter);

// Writes `bytes` to `path` atomically; raises TError naming the path.
void WriteBytesToFile(const QByteArray &bytes, const QString &path);
// A file's bytes; raises TError naming the path, also when it is no regular
// file (a pipe or device would never end or never come).
[[nodiscard]] QByteArray ReadBytesFromFile(const QString &path);

} // namespace tarnwick
