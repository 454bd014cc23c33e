#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QMetaType>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_blob;
class QIODevice;

namespace tarnwick {

// Where a value of a table row lies, for incremental blob I/O.
struct TBlobLocation
{
    sqlite3 *Db = nullptr;
    QString Database; // "main", "temp" or an attached name
    QString Table;
    QString Column;
    qint64 RowId = 0;
    // A text value, located for reading only: bytes written over it in place
    // would keep it a text, so it never matches a location to write.
    bool Text = false;
    [[nodiscard]] bool operator==(const TBlobLocation &) const = default;
};

// Read access to a value of known size that may be too large to hold whole.
// Errors are raised as TError.
class TByteSource
{
public:
    virtual ~TByteSource() = default;
    [[nodiscard]] virtual qint64 Size() const = 0;
    // Reads `count` bytes at `offset` (within Size()) into `data`.
    virtual void Read(qint64 offset, char *data, qint64 count) const = 0;
    // A hint that no read follows soon: a source may give back what it holds
    // open (a database handle and its read transaction).
    virtual void Release() const {}
    // When the content is the value at `location` with bytes written over
    // it in place (same size, nothing moved): the (offset, bytes) written.
    [[nodiscard]] virtual bool InPlacePatches(const TBlobLocation &location,
                                              QList<QPair<qint64, QByteArray>> &patches) const
    {
        Q_UNUSED(location) Q_UNUSED(patches) return false;
    }
};

// A value edited or held apart from its row, given to a data set's edit
// buffer (as a QVariant) in place of bytes, so that posting streams it.
using TByteSourcePtr = std::shared_ptr<const TByteSource>;

// Bytes held whole.
class TMemoryByteSource : public TByteSource
{
public:
    explicit TMemoryByteSource(QByteArray bytes) : FBytes(std::move(bytes)) {}
    [[nodiscard]] qint64 Size() const override { return FBytes.size(); }
    void Read(qint64 offset, char *data, qint64 count) const override;
    [[nodiscard]] const QByteArray &Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};


// The value of one row, read in pieces through incremental blob I/O. The
// handle is opened on the first read and kept until Release(), so scrolling
// through a value does not walk its overflow pages again for every piece.
// When the row's value no longer has the size it had when the source was
// made (another program wrote it, or the row is gone), every read raises
// an error that says so: a changed value is never mixed with the old one.
class TBlobByteSource : public TByteSource
{
public:
    // Reads the value's size now; raises when the value cannot be opened.
    explicit TBlobByteSource(const TBlobLocation &location);
    ~TBlobByteSource() override;
    [[nodiscard]] qint64 Size() const override { return FSize; }
    void Read(qint64 offset, char *data, qint64 count) const override;
    void Release() const override;
    [[nodiscard]] const TBlobLocation &Location() const { return FLocation; }
    // Raises the changed-value error when the row's value has another size.
    void CheckUnchanged() const;

private:
    void Open(bool first) const;

    TBlobLocation FLocation;
    qint64 FSize = 0;
    mutable sqlite3_blob *FBlob = nullptr;
};

// The message of a value that changed while it was open.
[[nodiscard]] QString ValueChangedMessage();

// The whole content of a source.
[[nodiscard]] QByteArray ReadAllBytes(const TByteSource &source);
// Writes a source to `out` in pieces; raises TError on a failed write.
void WriteSource(const TByteSource &source, QIODevice *out);

// Lets QVariant::toByteArray() read a TByteSourcePtr whole, so that code
// which wants bytes gets them from a streamed value too. Called once.
void RegisterByteSourceType();

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::TByteSourcePtr)
