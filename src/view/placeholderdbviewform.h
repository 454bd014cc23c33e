#pragma once

#include "view/dbviewform.h"

class QLabel;
class QPlainTextEdit;

namespace tarnwick {

// A read-only stand-in for a view that is not built yet: the value's size
// and its first bytes in hex, read without the rest of the value.
class TPlaceholderDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TPlaceholderDBViewForm(const QString &caption, QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return FCaption; }
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;

    // Bytes shown in hex.
    static constexpr int PreviewBytes = 4096;

    QLabel *lblSize;
    QPlainTextEdit *memHex;

private:
    QString FCaption;
};

class TXmlDBViewForm : public TPlaceholderDBViewForm
{
    Q_OBJECT
public:
    explicit TXmlDBViewForm(QWidget *parent = nullptr) : TPlaceholderDBViewForm(QStringLiteral("Xml"), parent) {}
    [[nodiscard]] QString GetFileFilter() const override { return QStringLiteral("Xml file (*.xml)|*.xml"); }
};

class TBlobHexDBViewForm : public TPlaceholderDBViewForm
{
    Q_OBJECT
public:
    explicit TBlobHexDBViewForm(QWidget *parent = nullptr) : TPlaceholderDBViewForm(QStringLiteral("Hex"), parent) {}
};

class TStringHexDBViewForm : public TPlaceholderDBViewForm
{
    Q_OBJECT
public:
    explicit TStringHexDBViewForm(QWidget *parent = nullptr) : TPlaceholderDBViewForm(QStringLiteral("Hex"), parent) {}
};

class TBinaryHexDBViewForm : public TPlaceholderDBViewForm
{
    Q_OBJECT
public:
    explicit TBinaryHexDBViewForm(QWidget *parent = nullptr) : TPlaceholderDBViewForm(QStringLiteral("Hex"), parent) {}
};

class TExtDBViewForm : public TPlaceholderDBViewForm
{
    Q_OBJECT
public:
    explicit TExtDBViewForm(QWidget *parent = nullptr) : TPlaceholderDBViewForm(QStringLiteral("Open With"), parent) {}
};

// Lines of 16 bytes: offset, hex, printable characters.
[[nodiscard]] QString HexDump(const QByteArray &bytes);

} // namespace tarnwick
