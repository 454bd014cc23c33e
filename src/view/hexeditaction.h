#pragma once

#include "view/hexfinddlg.h"

#include <QAction>
#include <QPointer>

namespace tarnwick {

class THexEditor;

// An action on a hex editor: the one in Control, or else the focused one.
// Enabled exactly when Control is set; a Control that is destroyed becomes
// none.
class THexEditAction : public QAction
{
    Q_OBJECT
public:
    explicit THexEditAction(QObject *parent = nullptr);

    [[nodiscard]] THexEditor *Control() const { return FControl; }
    void SetControl(THexEditor *control);
    [[nodiscard]] bool HandlesTarget(QObject *target) const;
    void UpdateTarget();
    // Runs the action on `target`.
    virtual void ExecuteTarget(THexEditor *target) = 0;

private:
    QPointer<THexEditor> FControl;
};

class THexFindAction : public THexEditAction
{
    Q_OBJECT
public:
    using THexEditAction::THexEditAction;
    TFindRec FindRec;
    void ExecuteTarget(THexEditor *target) override;
};

class THexFindNextAction : public THexEditAction
{
    Q_OBJECT
public:
    using THexEditAction::THexEditAction;
    TFindRec FindRec;
    // When set, its record is copied first, so that F3 repeats its last Find.
    QPointer<THexFindAction> FindSource;
    void ExecuteTarget(THexEditor *target) override;
    // Searches `rec` from the cursor and selects the match, or says "No
    // match found."; returns the match's position or -1.
    static qint64 FindNext(THexEditor *target, const TFindRec &rec);
};

class THexReplaceAction : public THexEditAction
{
    Q_OBJECT
public:
    using THexEditAction::THexEditAction;
    void ExecuteTarget(THexEditor *target) override;
    // Replaces as `rec` says (after the dialog); returns the count.
    static int Replace(THexEditor *target, TReplaceRec rec);
    [[nodiscard]] TReplaceRec &ReplaceRec() { return FReplaceRec; }

private:
    TReplaceRec FReplaceRec;
};

} // namespace tarnwick
