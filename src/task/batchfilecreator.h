#pragma once

#include <QString>
#include <functional>

namespace tarnwick {

class TDBLogonOption;

// Creates batch files through the "Create Batch File" dialog. The dialog is a
// window; the window layer supplies it through SetDialogShower.
class TBatchFileCreator
{
public:
    virtual ~TBatchFileCreator() = default;
    QString ParamName = QStringLiteral("task");

    // Shows the dialog with empty fields.
    void ShowDialog() { ShowDialogFor(QString()); }
    // Shows the dialog for a task file (log and batch names derived from it).
    virtual void ShowDialogFor(const QString &taskFile) = 0;
};

class TLogonBatchFileCreator : public TBatchFileCreator
{
public:
    TDBLogonOption *SourceOption = nullptr; // not owned
    TDBLogonOption *TargetOption = nullptr; // not owned

    using DialogShower = std::function<void(TLogonBatchFileCreator &creator, const QString &taskFile)>;
    static void SetDialogShower(DialogShower shower);

    // Raises TError when no window layer is bound (command-line mode).
    void ShowDialogFor(const QString &taskFile) override;
};

} // namespace tarnwick
