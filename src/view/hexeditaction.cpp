/*
 * Actions that search and replace in a hex editor. A triggered action picks its target: the bound
 * Control, or else the focused hex editor. HandlesTarget then confirms that choice before
 * ExecuteTarget runs. Find takes its search from a dialog and hands a copy to the static FindNext.
 * Find Next first copies the record of its FindSource, so F3 repeats the last Find. Replace takes
 * a record from its dialog, collects the match positions through the model's Find, and applies
 * them through the editor. Search and replacement data both pass through PrepareSearchData and
 * SearchDataToBytes, and their sizes must be multiples of the editor's BytesPerUnit.
 */
#include "view/hexeditaction.h"

#include "app/rttiutil.h"
#include "view/hexeditor.h"
#include "view/hexsearch.h"

#include <QApplication>
#include <QMessageBox>

namespace tarnwick {

namespace {

const QString Title = QStringLiteral("Tarnwick");

void SizeError(THexEditor *target, const QString &message)
{
    // Shown modally over the editor's top-level window.
    QMessageBox::critical(target->window(), Title, message, QMessageBox::Ok);
}

// Prepared data as the bytes it matches; empty when nothing can match.
QByteArray PreparedBytes(const QString &data, bool ignoreCase, bool isText, bool &possible)
{
    QByteArray bytes;
    // `possible` is false when SearchDataToBytes finds no byte form for the data. Callers then
    // treat the data as matching nothing.
    possible = SearchDataToBytes(PrepareSearchData(data, ignoreCase, isText), bytes);
    return bytes;
}

} // namespace

THexEditAction::THexEditAction(QObject *parent) : QAction(parent)
{
    // Disabled until SetControl binds an editor. When triggered, Control wins; the focused widget
    // is used only when no Control is set. HandlesTarget then requires the target to be that
    // Control, or a focused editor.
    setEnabled(false);
    connect(this, &QAction::triggered, this, [this] {
        THexEditor *target = FControl;
        if (!target)
            target = qobject_cast<THexEditor *>(QApplication::focusWidget());
        if (target && HandlesTarget(target))
            ExecuteTarget(target);
    });
}

void THexEditAction::SetControl(THexEditor *control)
{
    // Drops the old control's connections to this action, so destroying a former control cannot
    // clear the new one.
    if (FControl)
        disconnect(FControl, nullptr, this, nullptr);
    FControl = control;
    if (control)
        connect(control, &QObject::destroyed, this, [this] {
            // A widget says so before its guards are cleared.
            FControl = nullptr;
            UpdateTarget();
        });
    UpdateTarget();
}

bool THexEditAction::HandlesTarget(QObject *target) const
{
    if (FControl)
        return target == FControl;
    auto *editor = qobject_cast<THexEditor *>(target);
    return editor && editor->hasFocus();
}

void THexEditAction::UpdateTarget()
{
    setEnabled(!FControl.isNull());
}

void THexFindAction::ExecuteTarget(THexEditor *target)
{
    TdlgFind dialog(target->window());
    if (!dialog.Execute(FindRec))
        return;
    // Hex search text becomes bytes, with the nibble order following the editor's SwapNibbles. An
    // empty result skips the search.
    if (!FindRec.IsText)
        FindRec.SearchData = HexTextToBytes(FindRec.FindText, target->SwapNibbles());
    if (!FindRec.SearchData.isEmpty())
        THexFindNextAction::FindNext(target, TFindRec(FindRec));
}

void THexFindNextAction::ExecuteTarget(THexEditor *target)
{
    if (FindSource)
        FindRec = FindSource->FindRec;
    FindNext(target, FindRec);
}

qint64 THexFindNextAction::FindNext(THexEditor *target, const TFindRec &rec)
{
    if (rec.SearchData.isEmpty())
        return -1;
    // The cursor position is clamped to the last byte. After a one-byte match, the cursor and
    // anchor both sit on that byte, so SelCount is 1 and the search moves past it; for a match at
    // 10, the next search starts at 11.
    qint64 start = qMax<qint64>(0, target->GetCursorPos());
    // A found byte stays selected: look past it, not at it again.
    if (rec.SearchData.size() == 1 && target->SelCount() == 1)
        ++start;
    qint64 found = -1;
    bool possible = true;
    const QByteArray data = PreparedBytes(rec.SearchData, rec.IgnoreCase, rec.IsText, possible);
    // When start is at or past the end, found stays -1 and the "No match found." message is shown.
    // The size check applies only when there is something left to search.
    if (start < target->DataSize()) {
        if (data.size() % target->BytesPerUnit() != 0) {
            SizeError(target, QStringLiteral("Size of data to search for must be a multiple of Bytes per unit"));
            return -1;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The wait cursor is restored even when the model's Find throws, and the error is then
        // passed on.
        try {
            found = possible ? target->Model()->Find(data, start, rec.IgnoreCase) : -1;
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    }
    if (found < 0) {
        QMessageBox::information(target->window(), Title, QStringLiteral("No match found."));
        return -1;
    }
    // The cursor goes on the match's last byte and the anchor on its first. For a 4-byte match at
    // 100, the cursor is 103 and the anchor 100, so the next search starts at 103.
    target->SetSelStart(found + data.size() - 1);
    target->SetSelEnd(found);
    return found;
}

void THexReplaceAction::ExecuteTarget(THexEditor *target)
{
    TdlgReplace dialog(target->window());
    // The dialog edits the member record, so the next Replace starts from the last values entered.
    if (!dialog.Execute(FReplaceRec))
        return;
    Replace(target, FReplaceRec);
}

int THexReplaceAction::Replace(THexEditor *target, TReplaceRec rec)
{
    // `rec` is a copy, so the hex conversions below do not change the record kept by the dialog
    // action. A read-only editor raises an error before anything is searched.
    if (target->ReadOnly())
        throw TError(QStringLiteral("The value is read-only."));
    if (!rec.FindIsText)
        rec.FindData = HexTextToBytes(rec.FindText, target->SwapNibbles());
    // An empty replacement text leaves ReplaceData as it came, so the replacement can be empty and
    // the match is deleted.
    if (!rec.ReplaceIsText && !rec.ReplaceText.isEmpty())
        rec.ReplaceData = HexTextToBytes(rec.ReplaceText, target->SwapNibbles());
    bool possible = true, replaceable = true;
    const QByteArray find = PreparedBytes(rec.FindData, rec.IgnoreCase, rec.FindIsText, possible);
    QByteArray replacement = PreparedBytes(rec.ReplaceData, false, rec.ReplaceIsText, replaceable);
    // Characters above code 255 have no byte of their own: such a
    // replacement text goes in as UTF-8.
    if (!replaceable)
        replacement = rec.ReplaceData.toUtf8();
    // Replace All always starts at offset 0; a single replacement starts at the cursor.
    const qint64 start = rec.ReplaceAll ? 0 : qMax<qint64>(0, target->GetCursorPos());
    if (find.size() % target->BytesPerUnit() != 0) {
        SizeError(target, QStringLiteral("Size of data to search for must be a multiple of Bytes per unit"));
        return 0;
    }
    if (replacement.size() % target->BytesPerUnit() != 0) {
        SizeError(target, QStringLiteral("Size of replacement data must be a multiple of Bytes per unit"));
        return 0;
    }
    // In overwrite mode the value's length is fixed, so the replacement must be exactly as long as
    // the match.
    if (!target->InsertMode() && replacement.size() != find.size())
        throw TError(QStringLiteral("The value's length is fixed: the replacement must have as many bytes as the data it replaces."));
    TByteModel *model = target->Model();
    QList<qint64> positions;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The search goes on after each replacement, so the matches are
        // those of the content before, one after the other.
        for (qint64 at = start; possible && !find.isEmpty();) {
            const qint64 p = model->Find(find, at, rec.IgnoreCase);
            if (p < 0)
                break;
            positions << p;
            if (!rec.ReplaceAll)
                break;
            // Matches never overlap. In "AAAA", searching for "AA" finds 0 and 2.
            at = p + find.size();
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (positions.isEmpty())
        throw TError(QStringLiteral("No match found."));
    // All positions are handed to the editor at once, as one edit, together with the match length.
    if (rec.ReplaceAll) {
        target->ReplaceAll(positions, find.size(), replacement);
        QMessageBox::information(target->window(), Title,
                                 QString::asprintf("%d replacemets.", int(positions.size())));
    } else {
        // The match is selected first, so that deleting or replacing the selection acts on exactly
        // that match.
        target->SetSelStart(positions.first());
        target->SetSelEnd(positions.first() + find.size() - 1);
        if (replacement.isEmpty())
            target->DeleteSelection();
        else
            target->ReplaceSelection(replacement);
    }
    return int(positions.size());
}

} // namespace tarnwick
