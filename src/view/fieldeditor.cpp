#include "view/fieldeditor.h"

#include "app/rttiutil.h"
#include "db/datasource.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QIODevice>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Keeps the first bytes written to it and counts the rest, so a large value
// streams through without being held.
class THeadDevice : public QIODevice
{
public:
    explicit THeadDevice(qint64 keep) : FKeep(keep) { open(QIODevice::WriteOnly); }
    QByteArray Head;
    qint64 Total = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (Head.size() < FKeep)
            Head.append(data, qMin(len, FKeep - Head.size()));
        Total += len;
        return len;
    }

private:
    qint64 FKeep;
};

} // namespace

QString HexDump(const QByteArray &bytes)
{
    QString out;
    for (qsizetype offset = 0; offset < bytes.size(); offset += 16) {
        const QByteArray line = bytes.mid(offset, 16);
        QString hex = QString::fromLatin1(line.toHex(' ').toUpper());
        hex = hex.leftJustified(16 * 3 - 1, QLatin1Char(' '));
        QString chars;
        for (char c : line)
            chars += (c >= 0x20 && c < 0x7f) ? QLatin1Char(c) : QLatin1Char('.');
        out += QStringLiteral("%1  %2  %3\n").arg(offset, 8, 16, QLatin1Char('0')).arg(hex, chars);
    }
    return out;
}

bool TFieldPreviewEditor::Execute()
{
    TDataSource *source = DataSource();
    TDataSet *dataSet = source ? source->DataSet() : nullptr;
    if (!dataSet)
        return false;
    if (!dataSet->Active())
        throw TError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    const int column = dataSet->FieldIndex(DataField());
    if (column < 0)
        throw TError(QStringLiteral("Field '") + DataField() + QStringLiteral("' not found"));

    bool isNull;
    qint64 size;
    QByteArray head;
    const TDataSetState state = dataSet->State();
    const int row = dataSet->RecNo();
    if (state == TDataSetState::dsInsert || state == TDataSetState::dsEdit || row < 0) {
        const QVariant v = dataSet->FieldValue(column);
        isNull = !v.isValid() || v.isNull();
        const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        size = bytes.size();
        head = bytes.left(PreviewBytes);
    } else {
        isNull = dataSet->IsNull(row, column);
        THeadDevice device(PreviewBytes);
        if (!isNull)
            dataSet->SaveLobToStream(row, column, &device);
        size = device.Total;
        head = device.Head;
    }
    TFieldPreviewForm form(FWindow);
    form.SetValue(DataField(), ReadOnly(), isNull, size, head);
    form.exec();
    return true;
}

TFieldPreviewForm::TFieldPreviewForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Field Data Editor"));
    resize(640, 400);
    lblSize = new QLabel;
    memHex = new QPlainTextEdit;
    memHex->setReadOnly(true);
    memHex->setLineWrapMode(QPlainTextEdit::NoWrap);
    memHex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSize);
    layout->addWidget(memHex, 1);
    layout->addWidget(buttons);
}

void TFieldPreviewForm::SetValue(const QString &fieldName, bool readOnly, bool isNull, qint64 size,
                                 const QByteArray &head)
{
    setWindowTitle(QStringLiteral("Column: ") + fieldName + (readOnly ? QStringLiteral("  (ReadOnly)") : QString()));
    if (isNull) {
        lblSize->setText(QStringLiteral("NULL"));
        memHex->clear();
        return;
    }
    QString text = QString::number(size) + QStringLiteral(" bytes");
    if (size > head.size())
        text += QStringLiteral(", the first ") + QString::number(head.size()) + QStringLiteral(" shown");
    lblSize->setText(text);
    memHex->setPlainText(HexDump(head));
}

} // namespace tarnwick
