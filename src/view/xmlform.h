#pragma once

#include "view/xmldocument.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnwick {

// The XML editor: element tree ("Tag", "Value"), the attribute list of the
// selected element ("Name", "Value") and its XML text, with the commands
// of the element and attribute tool bars, their menus and four options.
// Every change of the document emits Changed(); the owner writes it back.
class TXmlForm : public QWidget
{
    Q_OBJECT
public:
    explicit TXmlForm(QWidget *parent = nullptr);

    [[nodiscard]] TXmlDocument &Document() { return FDocument; }
    // Clears and refills the tree and the attribute list from the document.
    void Rebuild();
    [[nodiscard]] pugi::xml_node CurrentNode() const { return FCurrent; }
    // Selects the row of `node` (expanding its ancestors); false when none.
    bool SelectNode(pugi::xml_node node);
    [[nodiscard]] int SelectedAttribute() const { return FSelectedAttribute; }
    void SelectAttribute(int row);
    // Shows text in the source box (a load error, for instance).
    void ShowSourceText(const QString &text);

    // The commands.
    void DeleteElement();
    void InsertElement(TXmlDocument::TWhere where);
    void InsertComment();
    void MoveElement(bool up);
    void AddAttribute();
    void DeleteAttribute();
    void MoveAttribute(bool up);
    void AddComment();
    void AddStylesheet();

    QMenuBar *mnuMain;
    QToolBar *tbarElement;
    QTreeWidget *stXmlTree;
    QToolBar *tbarAttribute;
    QTreeWidget *stAttributes;
    QPlainTextEdit *mmXMLSource;
    QMenu *pmTree;
    QMenu *pmAttributes;
    QMenu *pmAddElement;
    QAction *acElementUp, *acElementDown, *acElementBefore, *acElementAfter, *acElementSub, *acCommentInsert,
        *acElementDelete;
    QAction *acAttributeAdd, *acAttributeDelete, *acAttributeUp, *acAttributeDown;
    QAction *acAddComment, *acAddStylesheet;
    QAction *acSingleNodeAsAttrib, *acHideSingleNodes, *acReadableNames, *acOutputReadable;

Q_SIGNALS:
    void Changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QString Shown(const QString &name) const;
    [[nodiscard]] bool IsShownChild(const pugi::xml_node &node) const;
    void FillItem(QTreeWidgetItem *item, pugi::xml_node node);
    void FillChildren(QTreeWidgetItem *item);
    [[nodiscard]] QTreeWidgetItem *ItemOf(pugi::xml_node node) const;
    void ShowNode(pugi::xml_node node);
    void RefreshAttributes();
    void RefreshSource();
    void TreeSelectionChanged();
    void TreeItemEdited(QTreeWidgetItem *item, int column);
    void AttributeEdited(QTreeWidgetItem *item, int column);
    void Done(pugi::xml_node shown);
    void BuildActions();
    void BuildLayout();

    TXmlDocument FDocument;
    pugi::xml_node FCurrent;
    int FSelectedAttribute = -1;
    int FUpdateDepth = 0;
    bool FFilling = false;
};

// Node handles stored in item data.
[[nodiscard]] pugi::xml_node NodeOfItem(const QTreeWidgetItem *item);

} // namespace tarnwick
