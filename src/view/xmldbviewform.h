#pragma once

#include "view/dbviewform.h"

#include <QObject>
#include <QPointer>

namespace tarnwick {

class TDataSource;
class TFieldDataLink;
class TXmlForm;

// Ties the XML editor's document to a field: every data change of its link
// loads the value into the document (unless the control is writing it), and
// every change of the document is written into the field at once. Never
// shown itself; its editor window fills the control's owner.
class TDBXmlEdit : public QObject
{
    Q_OBJECT
public:
    explicit TDBXmlEdit(QWidget *owner);

    [[nodiscard]] TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    [[nodiscard]] QString DataField() const;
    void SetDataField(const QString &name);
    void SetReadOnly(bool readOnly);
    [[nodiscard]] TFieldDataLink *DataLink() const { return FLink; }
    // A link to the same field whose read of the value the control shares
    // (the field editor's), so that the value is not read a second time;
    // null reads through the control's own link.
    void ShareRead(TFieldDataLink *link) { FShared = link; }
    [[nodiscard]] TXmlForm *Editor() const { return FEditor; }
    // True while the document was loaded from the current value.
    [[nodiscard]] bool Loaded() const { return FLoaded; }

    // Loads the field's value (a data change of the link).
    void DataChanged();
    // Writes the document into the field, when it was loaded and the field
    // can be modified (the editor's changed).
    void Changed();

private:
    void Load();
    void Connect();

    TFieldDataLink *FLink;
    QPointer<TFieldDataLink> FShared;
    TXmlForm *FEditor;
    QPointer<QObject> FConnected;
    bool FLoaded = false;
    bool FWriting = false;
};

// "Xml": the value as an element tree with attributes and XML text.
class TXmlDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TXmlDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Xml"); }
    [[nodiscard]] QString GetFileFilter() const override { return QStringLiteral("Xml file (*.xml)|*.xml"); }
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;
    void LoadValueFromPath(const QString &path) override;

    TDBXmlEdit *XmlEdit;
};

} // namespace tarnwick
