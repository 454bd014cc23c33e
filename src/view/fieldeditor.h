#pragma once

#include "db/datasource.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace tarnwick {

// A non-visual editor for one kind of column. The data window points it at
// its data source and at a column before each Execute and detaches it after;
// between calls it has no data source. A data source that is destroyed
// detaches itself.
class TFieldEditor : public QObject
{
    Q_OBJECT
public:
    explicit TFieldEditor(QObject *owner = nullptr) : QObject(owner) {}

    [[nodiscard]] QString DataField() const { return FDataField; }
    void SetDataField(const QString &name) { FDataField = name; }
    [[nodiscard]] TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *source) { FDataSource = source; }
    [[nodiscard]] bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

    // Shows the current row's value of DataField modally. Returns false and
    // shows nothing without a data source. Errors while preparing are raised
    // before anything is shown.
    virtual bool Execute() = 0;

private:
    QString FDataField;
    QPointer<TDataSource> FDataSource;
    bool FReadOnly = false;
};

// Shows the size of the value and its first bytes in hex, read-only. Stands
// in for the typed editors of every column kind until they exist.
class TFieldPreviewEditor : public TFieldEditor
{
    Q_OBJECT
public:
    explicit TFieldPreviewEditor(QObject *owner = nullptr, QWidget *window = nullptr)
        : TFieldEditor(owner), FWindow(window) {}

    // Bytes shown in hex.
    int PreviewBytes = 256;

    bool Execute() override;

private:
    QPointer<QWidget> FWindow;
};

// The preview window: "Column: " + field name, " (ReadOnly)" when read-only.
class TFieldPreviewForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFieldPreviewForm(QWidget *parent = nullptr);
    // Shows a value of `size` bytes whose first bytes are `head`; null for NULL.
    void SetValue(const QString &fieldName, bool readOnly, bool isNull, qint64 size, const QByteArray &head);

    QLabel *lblSize;
    QPlainTextEdit *memHex;
};

// Lines of 16 bytes: offset, hex, printable characters.
[[nodiscard]] QString HexDump(const QByteArray &bytes);

} // namespace tarnwick
