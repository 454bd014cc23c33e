#pragma once

#include <QString>

#include <functional>

class QMainWindow;
class QMdiArea;
class QTabBar;
class QWidget;

namespace tarnwick {

class TMDIPager;

// The maker's support address, named in the "System Error" box and the Help menu.
inline const QString SupportEmail = QStringLiteral("support@tarnwick.example.org");
inline const QString HomePage = QStringLiteral("https://tarnwick.example.org/");

// Tells the user that a command exists but its window is not part of this build.
void ShowNotAvailable(QWidget *parent, const QString &command);

// The window manager as the rest of the program sees it.
class TFormManager
{
public:
    virtual ~TFormManager() = default;
    virtual void OpenTaskFile(const QString &fileName) = 0;
    virtual void ActivateChild(int index) = 0;
    [[nodiscard]] virtual int ChildCount() const = 0;
    virtual void CloseAllChildren() = 0;
};

// MDI children with a tab strip; the tab work is done by the pager.
class TMDIFormManager : public TFormManager
{
public:
    TMDIFormManager(QMainWindow *mainForm, QMdiArea *mdiArea, QTabBar *tabs);
    ~TMDIFormManager() override;

    void ActivateChild(int index) override;
    [[nodiscard]] int ChildCount() const override;
    void CloseAllChildren() override;

    [[nodiscard]] TMDIPager *Pager() const { return FPager; }

protected:
    QMainWindow *FMainForm;
    TMDIPager *FPager; // a child object of the main window
};

// The program's manager: MDI children plus the modal tool windows.
class TTarnwickFormManager : public TMDIFormManager
{
public:
    using TMDIFormManager::TMDIFormManager;

    using ChildCreator = std::function<QWidget *()>;
    // Creates an MDI child with a tab showing `caption`. A failure shows the
    // "System Error" box and returns null; it goes no further.
    QWidget *OpenChild(const ChildCreator &create, const QString &caption);
    template <typename T>
    T *OpenChild(const QString &caption)
    {
        return static_cast<T *>(OpenChild([] { return new T(); }, caption));
    }

    // ".ilt" opens an import window, ".elt" an export window; the extension
    // is compared exactly, case included; anything else opens nothing.
    void OpenTaskFile(const QString &fileName) override;

    void ShowImportWindow(const QString &schema, const QString &table);
    void ShowExportWindow(const QString &schema, const QString &table);
    void ShowMergeWindow();
    void ShowImportWindowForTask(const QString &fileName);
    void ShowExportWindowForTask(const QString &fileName);
    void ShowScheduledTasks();
    void ShowLog();
};

} // namespace tarnwick
