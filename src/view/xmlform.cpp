/*
 * Presents a TXmlDocument as an editor widget with three panes: a node tree that fills lazily, a
 * list of the selected node's attributes (optionally with its single child elements), and the
 * selected node's XML source. Tree rows store the raw pugixml node pointer under NodeRole. Each
 * edit or command goes from a row to its node, changes the document, redraws through Done,
 * ShowNode or Rebuild, and emits Changed so the owner can save. FCurrent is the node selected in
 * the tree and FSelectedAttribute the index of the selected attribute. FFilling is raised while
 * the form fills the lists itself, so the selection and edit signals this causes are ignored.
 */
#include "view/xmlform.h"

#include "app/rttiutil.h"
#include "view/viewerror.h"

#include <QAction>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// The row data slot that holds the node pointer, always read from column 0 of both lists.
constexpr int NodeRole = Qt::UserRole + 1;

QIcon KindIcon(const QWidget *w, pugi::xml_node_type type)
{
    // Icons come from the current style: elements, comments, the three declaration-like kinds, and
    // everything else (text, CDATA) each get their own.
    switch (type) {
    case pugi::node_element:
        return w->style()->standardIcon(QStyle::SP_DirClosedIcon);
    case pugi::node_comment:
        return w->style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    case pugi::node_pi:
    case pugi::node_declaration:
    case pugi::node_doctype:
        return w->style()->standardIcon(QStyle::SP_FileDialogInfoView);
    default:
        return w->style()->standardIcon(QStyle::SP_FileIcon);
    }
}

QTreeWidget *MakeTree(const QString &name, const QStringList &columns, const QList<int> &widths, QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i)
        tree->setColumnWidth(i, widths[i]);
    // Cells are edited in place; the itemChanged signals this produces go to TreeItemEdited and
    // AttributeEdited.
    tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::SelectedClicked);
    // CustomContextMenu makes the tree emit customContextMenuRequested, which BuildLayout connects
    // to the popup menus.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    tree->setFont(font);
    return tree;
}

// A one-line view of a value in a cell.
QString CellText(const QString &value)
{
    // Keeps at most the first 512 characters and turns line feeds into spaces, so "a\nb" shows as
    // "a b"; carriage returns are left as they are.
    QString line = value.left(512);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

} // namespace

pugi::xml_node NodeOfItem(const QTreeWidgetItem *item)
{
    if (!item)
        return {};
    // A row without a stored pointer, such as a real attribute row, yields a null node; this is
    // how attribute rows are told apart from single child element rows.
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct *>(item->data(0, NodeRole).value<quintptr>()));
}

TXmlForm::TXmlForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("XmlForm"));
    setWindowTitle(QStringLiteral("Xml Edit"));
    // The actions must exist before BuildLayout, which puts them into the menus and tool bars.
    BuildActions();
    BuildLayout();
}

void TXmlForm::BuildActions()
{
    // A null slot leaves the action unconnected; those actions need an argument and are connected
    // by lambdas below.
    const auto action = [this](const QString &text, QStyle::StandardPixmap icon, void (TXmlForm::*slot)()) {
        auto *a = new QAction(style()->standardIcon(icon), text, this);
        a->setToolTip(text);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    acElementUp = action(QStringLiteral("Move Up"), QStyle::SP_ArrowUp, nullptr);
    acElementDown = action(QStringLiteral("Move Down"), QStyle::SP_ArrowDown, nullptr);
    acElementBefore = action(QStringLiteral("Before Node"), QStyle::SP_FileIcon, nullptr);
    acElementAfter = action(QStringLiteral("After Node"), QStyle::SP_FileIcon, nullptr);
    acElementSub = action(QStringLiteral("As Sub Node"), QStyle::SP_FileIcon, nullptr);
    acCommentInsert = action(QStringLiteral("Insert Comment"), QStyle::SP_FileDialogDetailedView, &TXmlForm::InsertComment);
    acElementDelete = action(QStringLiteral("Delete Element"), QStyle::SP_TrashIcon, &TXmlForm::DeleteElement);
    acAttributeAdd = action(QStringLiteral("Add Attribute"), QStyle::SP_FileDialogNewFolder, &TXmlForm::AddAttribute);
    acAttributeDelete = action(QStringLiteral("Delete Attribute"), QStyle::SP_DialogDiscardButton, &TXmlForm::DeleteAttribute);
    acAttributeUp = action(QStringLiteral("Move Up"), QStyle::SP_ArrowUp, nullptr);
    acAttributeDown = action(QStringLiteral("Move Down"), QStyle::SP_ArrowDown, nullptr);
    acAddComment = action(QStringLiteral("Add Comment..."), QStyle::SP_FileDialogDetailedView, &TXmlForm::AddComment);
    acAddStylesheet = action(QStringLiteral("Add Stylesheet..."), QStyle::SP_FileDialogInfoView, &TXmlForm::AddStylesheet);
    connect(acElementUp, &QAction::triggered, this, [this] { MoveElement(true); });
    connect(acElementDown, &QAction::triggered, this, [this] { MoveElement(false); });
    connect(acElementBefore, &QAction::triggered, this, [this] { InsertElement(TXmlDocument::TWhere::Before); });
    connect(acElementAfter, &QAction::triggered, this, [this] { InsertElement(TXmlDocument::TWhere::After); });
    connect(acElementSub, &QAction::triggered, this, [this] { InsertElement(TXmlDocument::TWhere::SubNode); });
    connect(acAttributeUp, &QAction::triggered, this, [this] { MoveAttribute(true); });
    connect(acAttributeDown, &QAction::triggered, this, [this] { MoveAttribute(false); });

    const auto option = [this](const QString &text, bool on) {
        auto *a = new QAction(text, this);
        a->setCheckable(true);
        a->setChecked(on);
        return a;
    };
    // Three options start off and readable names start on; only the output-format option changes
    // the document itself.
    acSingleNodeAsAttrib = option(QStringLiteral("Single elements as attributes"), false);
    acHideSingleNodes = option(QStringLiteral("Hide single elements"), false);
    acReadableNames = option(QStringLiteral("Readable names for nodes"), true);
    acOutputReadable = option(QStringLiteral("Output in readable format"), false);
    connect(acSingleNodeAsAttrib, &QAction::triggered, this, [this] { RefreshAttributes(); });
    connect(acHideSingleNodes, &QAction::triggered, this, [this] { Rebuild(); });
    connect(acReadableNames, &QAction::triggered, this, [this] { Rebuild(); });
    // Flips the document's readable flag and sets the check mark from the document, so the mark
    // shows the format Save will use; Changed is not emitted, so the field is rewritten only on
    // the next edit.
    connect(acOutputReadable, &QAction::triggered, this, [this] {
        if (FUpdateDepth > 0)
            return;
        FDocument.SetReadable(!FDocument.Readable());
        ++FUpdateDepth;
        acOutputReadable->setChecked(FDocument.Readable());
        --FUpdateDepth;
    });
}

void TXmlForm::BuildLayout()
{
    mnuMain = new QMenuBar(this);
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    QMenu *file = mnuMain->addMenu(QStringLiteral("&File"));
    // The file commands are added disabled; the document is loaded and saved by its owner.
    for (const QString &text : {QStringLiteral("New"), QStringLiteral("Open"), QStringLiteral("Save As..."),
                                QStringLiteral("E&xit")})
        file->addAction(text)->setEnabled(false);
    QMenu *edit = mnuMain->addMenu(QStringLiteral("&Edit"));
    edit->addAction(acAddComment);
    edit->addAction(acAddStylesheet);
    QMenu *options = mnuMain->addMenu(QStringLiteral("&Options"));
    options->addActions({acSingleNodeAsAttrib, acHideSingleNodes, acReadableNames, acOutputReadable});

    pmAddElement = new QMenu(this);
    pmAddElement->addActions({acElementBefore, acElementAfter, acElementSub});
    pmTree = new QMenu(this);
    pmTree->addActions({acElementUp, acElementDown});
    pmTree->addSeparator();
    // The same three insert actions appear in the tool button's menu and in this submenu; one
    // QAction can sit in several menus.
    pmTree->addMenu(QStringLiteral("Insert Element..."))->addActions({acElementBefore, acElementAfter, acElementSub});
    pmTree->addActions({acCommentInsert, acElementDelete});
    pmAttributes = new QMenu(this);
    pmAttributes->addActions({acAttributeAdd, acAttributeDelete, acAttributeUp, acAttributeDown});

    tbarElement = new QToolBar(this);
    tbarElement->setOrientation(Qt::Vertical);
    tbarElement->setIconSize(QSize(16, 16));
    tbarElement->addActions({acElementUp, acElementDown});
    // The tool button opens pmAddElement on a single click instead of running a default action.
    auto *add = new QToolButton(tbarElement);
    add->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    add->setToolTip(QStringLiteral("Add Element"));
    add->setMenu(pmAddElement);
    add->setPopupMode(QToolButton::InstantPopup);
    tbarElement->addWidget(add);
    tbarElement->addActions({acCommentInsert, acElementDelete});

    tbarAttribute = new QToolBar(this);
    tbarAttribute->setOrientation(Qt::Vertical);
    tbarAttribute->setIconSize(QSize(16, 16));
    tbarAttribute->addActions({acAttributeAdd, acAttributeDelete, acAttributeUp, acAttributeDown});

    stXmlTree = MakeTree(QStringLiteral("stXmlTree"), {QStringLiteral("Tag"), QStringLiteral("Value")}, {120, 120}, this);
    stAttributes = MakeTree(QStringLiteral("stAttributes"), {QStringLiteral("Name"), QStringLiteral("Value")}, {150, 200}, this);
    // The attribute list is flat, so no expand decoration is drawn.
    stAttributes->setRootIsDecorated(false);
    stAttributes->header()->setSectionsMovable(true);
    mmXMLSource = new QPlainTextEdit(this);
    mmXMLSource->setObjectName(QStringLiteral("mmXMLSource"));
    mmXMLSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::Monospace);
    mmXMLSource->setFont(fixed);

    // Builds a captioned box around the content, with an optional tool bar on its left or right.
    const auto labelled = [this](const QString &caption, QWidget *content, QToolBar *bar, bool barLeft) {
        auto *box = new QWidget(this);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(2, 2, 2, 2);
        v->addWidget(new QLabel(caption, box));
        auto *h = new QHBoxLayout;
        if (bar && barLeft)
            h->addWidget(bar);
        h->addWidget(content);
        if (bar && !barLeft)
            h->addWidget(bar);
        v->addLayout(h);
        return box;
    };
    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(labelled(QStringLiteral("Attributes"), stAttributes, tbarAttribute, false));
    right->addWidget(labelled(QStringLiteral("Element Source"), mmXMLSource, nullptr, false));
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(labelled(QStringLiteral("Elements"), stXmlTree, tbarElement, true));
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // setMenuBar places the menu bar above the splitter, outside the layout's stretching rows.
    layout->setMenuBar(mnuMain);
    layout->addWidget(split);

    connect(stXmlTree, &QTreeWidget::itemSelectionChanged, this, &TXmlForm::TreeSelectionChanged);
    // Child rows are created only when a row expands; FillItem sets the expand indicator ahead of
    // time so that collapsed rows still show it.
    connect(stXmlTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) { FillChildren(item); });
    connect(stXmlTree, &QTreeWidget::itemChanged, this, &TXmlForm::TreeItemEdited);
    connect(stAttributes, &QTreeWidget::itemChanged, this, &TXmlForm::AttributeEdited);
    // Choosing an attribute row records its index, unless the form is filling the list itself.
    connect(stAttributes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!FFilling)
            SelectAttribute(item ? stAttributes->indexOfTopLevelItem(item) : -1);
    });
    connect(stXmlTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmTree->popup(stXmlTree->viewport()->mapToGlobal(p)); });
    connect(stAttributes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmAttributes->popup(stAttributes->viewport()->mapToGlobal(p)); });
    // The filter turns Delete in the lists into the delete commands and reads the source text back
    // when that pane loses focus.
    stXmlTree->installEventFilter(this);
    stAttributes->installEventFilter(this);
    mmXMLSource->installEventFilter(this);
}

QString TXmlForm::Shown(const QString &name) const
{
    // Only what is displayed is changed; the document keeps the names as they are.
    return acReadableNames->isChecked() ? TXmlDocument::ReadableName(name) : name;
}

bool TXmlForm::IsShownChild(const pugi::xml_node &node) const
{
    if (!TXmlDocument::IsRowNode(node))
        return false;
    // With "Hide single elements" on, elements that would be name-value pairs get no row; they can
    // still appear in the attribute list when "Single elements as attributes" is on.
    return !(acHideSingleNodes->isChecked() && node.type() == pugi::node_element && TXmlDocument::IsSingle(node));
}

void TXmlForm::FillItem(QTreeWidgetItem *item, pugi::xml_node node)
{
    // Stores the node's internal pointer, which NodeOfItem turns back into a handle.
    item->setData(0, NodeRole, QVariant::fromValue(quintptr(node.internal_object())));
    item->setText(0, Shown(TXmlDocument::NodeName(node)));
    item->setText(1, CellText(TXmlDocument::NodeValue(node)));
    item->setIcon(0, KindIcon(this, node.type()));
    // Setting text and flags on an item in a tree emits itemChanged, which is why callers raise
    // FFilling around FillItem.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    bool children = false;
    // Stops at the first shown child; only the indicator is set here, and FillChildren makes the
    // rows when the item expands.
    for (pugi::xml_node c = node.first_child(); c && !children; c = c.next_sibling())
        children = IsShownChild(c);
    item->setChildIndicatorPolicy(children ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
}

void TXmlForm::FillChildren(QTreeWidgetItem *item)
{
    // The previous FFilling value is restored rather than cleared, so a call made during another
    // fill leaves that fill's flag on.
    const bool filling = FFilling;
    FFilling = true;
    // Old child rows are deleted before refilling, so expanding a row twice gives no duplicate
    // rows.
    qDeleteAll(item->takeChildren());
    const pugi::xml_node node = NodeOfItem(item);
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (IsShownChild(c))
            FillItem(new QTreeWidgetItem(item), c);
    }
    FFilling = filling;
}

void TXmlForm::Rebuild()
{
    FFilling = true;
    stXmlTree->clear();
    // Clearing the tree removes every row, so FCurrent is cleared too; the attribute list and
    // source pane then show nothing.
    FCurrent = pugi::xml_node();
    // Every top-level node gets a row, even one that IsShownChild would hide.
    for (pugi::xml_node n = FDocument.Doc().first_child(); n; n = n.next_sibling())
        FillItem(new QTreeWidgetItem(stXmlTree), n);
    FFilling = false;
    RefreshAttributes();
    // FUpdateDepth brackets setChecked in the same way as the action's own handler.
    ++FUpdateDepth;
    acOutputReadable->setChecked(FDocument.Readable());
    --FUpdateDepth;
}

QTreeWidgetItem *TXmlForm::ItemOf(pugi::xml_node node) const
{
    if (!node)
        return nullptr;
    // A linear search over existing rows; nodes under rows that were never expanded have no row
    // and are not found.
    for (QTreeWidgetItemIterator it(stXmlTree); *it; ++it) {
        if (NodeOfItem(*it) == node)
            return *it;
    }
    return nullptr;
}

bool TXmlForm::SelectNode(pugi::xml_node node)
{
    // Expand the ancestors first, so that the node has a row.
    QList<pugi::xml_node> chain;
    // For root/a/b the chain is root, a, b: root's row is found and expanded (which fills a's
    // row), then a's row is expanded, and b's row is made current.
    for (pugi::xml_node n = node; n && n.type() != pugi::node_document; n = n.parent())
        chain.prepend(n);
    for (const pugi::xml_node &n : chain) {
        QTreeWidgetItem *item = ItemOf(n);
        // A hidden single element or a text child has no row; in that case the selection stays as
        // it was.
        if (!item)
            return false;
        if (n == node) {
            stXmlTree->setCurrentItem(item);
            return true;
        }
        item->setExpanded(true);
    }
    return false;
}

void TXmlForm::ShowNode(pugi::xml_node node)
{
    // The document node never has a row, so redrawing it, or any node without a row, rebuilds the
    // whole tree.
    QTreeWidgetItem *item = node.type() == pugi::node_document ? nullptr : ItemOf(node);
    if (!item) {
        Rebuild();
        return;
    }
    FFilling = true;
    FillItem(item, node);
    FFilling = false;
    // Children are refilled after the item itself, so rows for inserted, moved or removed children
    // match the document.
    FillChildren(item);
    item->setExpanded(true);
}

void TXmlForm::TreeSelectionChanged()
{
    if (FFilling)
        return;
    // Fills set FCurrent themselves; the check above keeps the rows they create from changing it.
    FCurrent = NodeOfItem(stXmlTree->currentItem());
    RefreshAttributes();
}

void TXmlForm::RefreshAttributes()
{
    FFilling = true;
    stAttributes->clear();
    if (FCurrent) {
        // Real attributes come first, in document order, so row i is attribute i; AttributeEdited
        // and the attribute commands rely on this order.
        for (pugi::xml_attribute a = FCurrent.first_attribute(); a; a = a.next_attribute()) {
            auto *item = new QTreeWidgetItem(stAttributes, {Shown(QString::fromUtf8(a.name())), QString::fromUtf8(a.value())});
            item->setIcon(0, style()->standardIcon(QStyle::SP_ArrowRight));
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        if (acSingleNodeAsAttrib->isChecked()) {
            for (pugi::xml_node c = FCurrent.first_child(); c; c = c.next_sibling()) {
                // Single child elements follow the attributes and store their node under NodeRole,
                // which sets them apart from real attributes.
                if (c.type() != pugi::node_element || !TXmlDocument::IsSingle(c))
                    continue;
                // Unlike tree cells, the value here is not shortened by CellText.
                auto *item = new QTreeWidgetItem(stAttributes, {Shown(TXmlDocument::NodeName(c)), TXmlDocument::NodeValue(c)});
                item->setData(0, NodeRole, QVariant::fromValue(quintptr(c.internal_object())));
                item->setIcon(0, KindIcon(this, c.type()));
                item->setFlags(item->flags() | Qt::ItemIsEditable);
            }
        }
    }
    // The stored index is applied again after the refill; if the list is now too short, e.g. index
    // 3 with 3 rows left, the selection is dropped.
    if (FSelectedAttribute >= 0 && FSelectedAttribute < stAttributes->topLevelItemCount())
        stAttributes->setCurrentItem(stAttributes->topLevelItem(FSelectedAttribute));
    else
        FSelectedAttribute = -1;
    FFilling = false;
    RefreshSource();
}

void TXmlForm::SelectAttribute(int row)
{
    QTreeWidgetItem *item = stAttributes->topLevelItem(row);
    // Rows for single child elements are not attributes, so they give -1: with two attributes and
    // one single child, row 2 gives -1 and row 1 gives 1.
    FSelectedAttribute = item && NodeOfItem(item) ? -1 : (item ? row : -1);
    if (item && stAttributes->currentItem() != item) {
        // FFilling stops the currentItemChanged handler from calling back into this method.
        FFilling = true;
        stAttributes->setCurrentItem(item);
        FFilling = false;
    }
}

void TXmlForm::RefreshSource()
{
    ShowSourceText(FCurrent ? TXmlDocument::NodeSource(FCurrent) : QString());
}

void TXmlForm::ShowSourceText(const QString &text)
{
    mmXMLSource->setPlainText(text);
    // Clearing the modified flag means only the user's own typing counts as an edit for the
    // focus-out handling in eventFilter.
    mmXMLSource->document()->setModified(false);
}

void TXmlForm::Done(pugi::xml_node shown)
{
    if (shown)
        ShowNode(shown);
    // RefreshAttributes also refreshes the source pane; Changed is what makes the data-aware owner
    // write the document back.
    RefreshAttributes();
    Q_EMIT Changed();
}

void TXmlForm::TreeItemEdited(QTreeWidgetItem *item, int column)
{
    if (FFilling)
        return;
    pugi::xml_node node = NodeOfItem(item);
    try {
        // Column 0 is the name cell and any other column the value cell.
        if (column == 0)
            TXmlDocument::SetNodeName(node, item->text(0));
        else
            TXmlDocument::SetNodeValue(node, item->text(1));
    } catch (const TError &e) {
        // When the name is invalid, the row is refilled from the unchanged node, undoing the typed
        // text, before the error is shown.
        FFilling = true;
        FillItem(item, node);
        FFilling = false;
        ReportViewError(e.Message());
        return;
    }
    FFilling = true;
    // FillItem reads the node again, so the cell shows the name as displayed, e.g. in readable
    // form when that option is on.
    FillItem(item, node);
    FFilling = false;
    RefreshSource();
    Q_EMIT Changed();
}

void TXmlForm::AttributeEdited(QTreeWidgetItem *item, int column)
{
    if (FFilling || !FCurrent)
        return;
    const int row = stAttributes->indexOfTopLevelItem(item);
    // A non-null node means the row is a single child element shown as an attribute; otherwise row
    // is the attribute's position.
    pugi::xml_node child = NodeOfItem(item);
    try {
        if (child) {
            if (column == 0)
                TXmlDocument::SetNodeName(child, item->text(0));
            else
                TXmlDocument::SetNodeValue(child, item->text(1));
        } else {
            pugi::xml_attribute a = FCurrent.first_attribute();
            // Walks to attribute number row, in the same order RefreshAttributes lists them.
            for (int i = 0; i < row && a; ++i)
                a = a.next_attribute();
            if (column == 0) {
                // The name is checked here because this path writes the attribute directly instead
                // of going through SetNodeName.
                if (!TXmlDocument::IsValidName(item->text(0)))
                    throw TError(QStringLiteral("\"") + item->text(0) + QStringLiteral("\" is not a valid XML name."));
                a.set_name(item->text(0).toUtf8().constData());
            } else {
                a.set_value(item->text(1).toUtf8().constData());
            }
        }
    } catch (const TError &e) {
        // Refilling the list discards the invalid text the user typed.
        RefreshAttributes();
        ReportViewError(e.Message());
        return;
    }
    // The edited attribute stays selected after the refill; a single child row leaves no attribute
    // selected.
    FSelectedAttribute = child ? -1 : row;
    RefreshAttributes();
    Q_EMIT Changed();
}

void TXmlForm::DeleteElement()
{
    const pugi::xml_node parent = FDocument.DeleteElement(FCurrent);
    if (!parent)
        return;
    // The deleted node's handle is dropped before Done, so the attribute list and source pane show
    // nothing.
    FCurrent = pugi::xml_node();
    Done(parent);
}

void TXmlForm::InsertElement(TXmlDocument::TWhere where)
{
    bool refused = false;
    const pugi::xml_node shown = FDocument.InsertElement(FCurrent, where, refused);
    // For a top-level node the document is unchanged, so only the message is shown.
    if (refused) {
        QMessageBox::information(window(), QStringLiteral("Tarnwick"), QStringLiteral("You cannot insert another root element!"));
        return;
    }
    if (shown)
        Done(shown);
}

void TXmlForm::InsertComment()
{
    if (const pugi::xml_node shown = FDocument.InsertComment(FCurrent))
        Done(shown);
}

void TXmlForm::MoveElement(bool up)
{
    const pugi::xml_node node = FCurrent;
    if (const pugi::xml_node shown = FDocument.MoveElement(node, up)) {
        Done(shown);
        // Once Done has refilled the parent's rows, the moved node is selected again by walking
        // down its ancestors.
        SelectNode(node);
    }
}

void TXmlForm::AddAttribute()
{
    if (TXmlDocument::AddAttribute(FCurrent)) {
        RefreshAttributes();
        Q_EMIT Changed();
    }
}

void TXmlForm::DeleteAttribute()
{
    // Needs a selected real attribute; when a single child element row is selected the index is -1
    // and nothing is deleted.
    if (FCurrent && FSelectedAttribute >= 0 && TXmlDocument::DeleteAttribute(FCurrent, FSelectedAttribute)) {
        RefreshAttributes();
        Q_EMIT Changed();
    }
}

void TXmlForm::MoveAttribute(bool up)
{
    if (!FCurrent || FSelectedAttribute < 0)
        return;
    // The returned index follows the moved attribute; at either end it is unchanged, yet Changed
    // is still emitted.
    FSelectedAttribute = TXmlDocument::MoveAttribute(FCurrent, FSelectedAttribute, up);
    RefreshAttributes();
    Q_EMIT Changed();
}

void TXmlForm::AddComment()
{
    bool ok = false;
    // The dialog starts with the first top-level comment's text; Cancel leaves ok false and
    // nothing changes.
    const QString text = QInputDialog::getText(window(), QStringLiteral("Add a comment"), QStringLiteral("Comment:"),
                                               QLineEdit::Normal, FDocument.DocumentComment(), &ok);
    if (ok && FDocument.SetDocumentComment(text)) {
        // The comment may be a new top-level node, which only a full Rebuild shows.
        Rebuild();
        Q_EMIT Changed();
    }
}

void TXmlForm::AddStylesheet()
{
    QString current = FDocument.Stylesheet();
    // When no stylesheet instruction exists, the dialog is prefilled with this sample; accepting
    // it unchanged creates the instruction with that text.
    if (current.isEmpty())
        current = QStringLiteral("type=\"text/xsl\" href=\"mystylesheet.xsl\"");
    bool ok = false;
    const QString text = QInputDialog::getText(window(), QStringLiteral("Add stylesheet string"),
                                               QStringLiteral("Stylesheet string:"), QLineEdit::Normal, current, &ok);
    if (ok && FDocument.SetStylesheet(text)) {
        Rebuild();
        Q_EMIT Changed();
    }
}

bool TXmlForm::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses are seen here before the list gets them; for keys other than Delete, returning
    // false lets the list handle them normally.
    if (event->type() == QEvent::KeyPress && (watched == stXmlTree || watched == stAttributes)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Every key press in the lists writes the document back.
        if (key->key() != Qt::Key_Delete) {
            Q_EMIT Changed();
            return false;
        }
        // Delete acts on the list that received the key: the selected element in the tree, or the
        // selected attribute in the attribute list.
        if (watched == stXmlTree)
            DeleteElement();
        else
            DeleteAttribute();
        Q_EMIT Changed();
        // Returning true consumes Delete so the list does not act on it as well.
        return true;
    }
    // The source text is read back only when it was modified and the node has a parent; the
    // modified flag is cleared at the end on every path, so the same text is never read back
    // twice.
    if (event->type() == QEvent::FocusOut && watched == mmXMLSource && mmXMLSource->document()->isModified() && FCurrent
        && FCurrent.parent()) {
        // The edited text replaces the node when it is one well-formed node.
        pugi::xml_document fragment;
        const QByteArray text = mmXMLSource->toPlainText().toUtf8();
        const pugi::xml_parse_result result = fragment.load_buffer(
            text.constData(), size_t(text.size()), pugi::parse_full | pugi::parse_fragment);
        pugi::xml_node replacement = fragment.first_child();
        // Zero or several top-level nodes are rejected; e.g. "<a/><b/>" parses as a fragment but
        // its first node has a next sibling.
        if (!result || !replacement || replacement.next_sibling()) {
            ReportViewError(QStringLiteral("The element source is not one well-formed node: ")
                            + QString::fromUtf8(result ? "more than one node" : result.description()));
        } else if (TXmlDocument::IsTopLevel(FCurrent) && FCurrent.type() == pugi::node_element
                   && replacement.type() != pugi::node_element) {
            // Replacing the root element with a comment or text would leave the document without a
            // root element.
            ReportViewError(QStringLiteral("The root element must stay an element."));
        } else {
            pugi::xml_node parent = FCurrent.parent();
            // The copy is inserted before the old node is removed, so it takes the old node's
            // place among its siblings; the fragment's nodes belong to the local document, hence
            // the copy.
            const pugi::xml_node copy = parent.insert_copy_before(replacement, FCurrent);
            parent.remove_child(FCurrent);
            FCurrent = copy;
            Done(parent);
            // FCurrent already points at the copy; SelectNode makes its row current after Done has
            // refilled the parent.
            SelectNode(copy);
        }
        mmXMLSource->document()->setModified(false);
    }
    // All events, including those handled above, are passed on to the base filter, so focus
    // changes proceed normally.
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
