#pragma once

class QWidget;

namespace tarnwick {

class TMainForm;

// Opens the start-task dialog, the about box and the update check.
class TDialogFactory
{
public:
    explicit TDialogFactory(TMainForm *mainForm) : FMainForm(mainForm) {}

    void ShowStartTaskDialog();
    // Shows the start-task dialog when the setting asks for it and it was
    // not yet shown automatically in this run.
    void ShowStartTaskDialogOnce();
    void ShowAbout();
    void CheckForUpgrade();

    [[nodiscard]] bool StartDialogShown() const { return FStartDialogShown; }

private:
    TMainForm *FMainForm;
    bool FStartDialogShown = false;
};

} // namespace tarnwick
