#include "view/picturedecoder.h"

#include "app/rttiutil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QWaitCondition>

#include <cstring>

namespace tarnwick {

namespace {

const QEvent::Type ChannelEvent = QEvent::Type(QEvent::registerEventType());

QString CancelledMessage()
{
    return QStringLiteral("The picture was not read to its end.");
}

// Decoders get a pool of their own: Qt's global pool also converts and
// scales images for painting, which must never wait behind a decode. The
// application owns it, so it waits for its threads before plugins unload.
QThreadPool *DecodePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
    }
    return pool;
}

} // namespace

// What the worker and the owner's thread share, under Mutex.
struct TDecodeChannel
{
    QMutex Mutex;
    QWaitCondition Changed;
    // Gets an event for every request and for the end; null once cancelled
    // or finished, so nothing is posted to an object that may be gone.
    QObject *Owner = nullptr;
    bool Cancelled = false;
    // A read asked for by the worker: the owner writes straight into its
    // buffer while the worker waits.
    bool Asked = false;
    bool Served = false;
    qint64 Offset = 0;
    qint64 Count = 0;
    char *Into = nullptr;
    QString ReadError;
    bool Done = false;
    QImage Image;
    QString Error;

    void Post()
    {
        if (Owner)
            QCoreApplication::postEvent(Owner, new QEvent(ChannelEvent));
        Changed.wakeAll();
    }
};

namespace {

// The worker's side of the value: every read is asked of the owner's
// thread. Small reads (a decoder reading a row at a time) are served from
// one piece read ahead.
class TChannelSource : public TByteSource
{
public:
    TChannelSource(std::shared_ptr<TDecodeChannel> channel, qint64 size) : FChannel(std::move(channel)), FSize(size) {}
    [[nodiscard]] qint64 Size() const override { return FSize; }

    void Read(qint64 offset, char *data, qint64 count) const override
    {
        if (offset < 0 || count < 0 || offset + count > FSize)
            throw TError(QStringLiteral("Read beyond the end of the value."));
        while (count > 0) {
            qint64 n = 0;
            if (offset >= FPieceAt && offset < FPieceAt + FPiece.size()) {
                n = qMin(count, FPieceAt + FPiece.size() - offset);
                std::memcpy(data, FPiece.constData() + (offset - FPieceAt), size_t(n));
            } else if (count >= TPictureDecoder::PieceBytes) {
                n = TPictureDecoder::PieceBytes;
                Fetch(offset, data, n);
            } else {
                FPiece.resize(qMin(TPictureDecoder::PieceBytes, FSize - offset));
                FPieceAt = offset;
                Fetch(offset, FPiece.data(), FPiece.size());
                continue;
            }
            offset += n;
            data += n;
            count -= n;
        }
    }

private:
    void Fetch(qint64 offset, char *into, qint64 count) const
    {
        const QMutexLocker lock(&FChannel->Mutex);
        TDecodeChannel &c = *FChannel;
        if (c.Cancelled)
            throw TError(CancelledMessage());
        c.Asked = true;
        c.Served = false;
        c.Offset = offset;
        c.Count = count;
        c.Into = into;
        c.ReadError.clear();
        c.Post();
        while (!c.Served && !c.Cancelled)
            c.Changed.wait(&c.Mutex);
        c.Asked = false;
        if (!c.Served) {
            // The owner will never write into the buffer now.
            FPieceAt = -1;
            FPiece.clear();
            throw TError(CancelledMessage());
        }
        if (!c.ReadError.isEmpty()) {
            FPieceAt = -1;
            throw TError(c.ReadError);
        }
    }

    std::shared_ptr<TDecodeChannel> FChannel;
    qint64 FSize;
    mutable QByteArray FPiece;
    mutable qint64 FPieceAt = -1;
};

} // namespace

TPictureDecoder::TPictureDecoder(TByteSourcePtr source, TImageFormat format, std::function<bool()> stillValid,
                                 QObject *parent)
    : QObject(parent), FChannel(std::make_shared<TDecodeChannel>()), FSource(std::move(source)),
      FStillValid(std::move(stillValid)), FSize(FSource->Size())
{
    FChannel->Owner = this;
    std::shared_ptr<TDecodeChannel> channel = FChannel;
    const qint64 size = FSize;
    DecodePool()->start([channel, size, format] {
        QImage image;
        QString error;
        try {
            const TChannelSource source(channel, size);
            image = DecodeImage(source, format, &error);
        } catch (const std::exception &e) {
            // Only the image library's formats read the value whole and let
            // a failed read through; nothing may leave the worker.
            image = QImage();
            error = ExceptionMessage(e);
        } catch (...) {
            image = QImage();
            error = QStringLiteral("The picture cannot be shown");
        }
        const QMutexLocker lock(&channel->Mutex);
        channel->Done = true;
        channel->Image = std::move(image);
        channel->Error = error;
        channel->Post();
    });
}

TPictureDecoder::~TPictureDecoder()
{
    Cancel();
}

void TPictureDecoder::Cancel()
{
    {
        const QMutexLocker lock(&FChannel->Mutex);
        FChannel->Owner = nullptr;
        FChannel->Cancelled = true;
        FChannel->Changed.wakeAll();
    }
    if (FSource)
        FSource->Release();
    FSource.reset();
    if (!FFinished) {
        FFinished = true;
        FError = CancelledMessage();
    }
}

bool TPictureDecoder::ServeRequest()
{
    qint64 offset = 0, count = 0;
    char *into = nullptr;
    {
        const QMutexLocker lock(&FChannel->Mutex);
        if (FFinished || !FChannel->Asked || FChannel->Served || FChannel->Cancelled)
            return false;
        offset = FChannel->Offset;
        count = FChannel->Count;
        into = FChannel->Into;
    }
    // The worker waits until Served, so its buffer is ours meanwhile.
    QString error;
    try {
        if (FStillValid && !FStillValid())
            error = QStringLiteral("The value changed while the picture was read.");
        else
            FSource->Read(offset, into, count);
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
    }
    {
        const QMutexLocker lock(&FChannel->Mutex);
        FChannel->Served = true;
        FChannel->ReadError = error;
        FChannel->Changed.wakeAll();
    }
    if (error.isEmpty())
        FBytesRead = qMax(FBytesRead, offset + count);
    Q_EMIT Progress(FBytesRead, FSize);
    return true;
}

void TPictureDecoder::TakeResult()
{
    {
        const QMutexLocker lock(&FChannel->Mutex);
        FChannel->Owner = nullptr;
        FImage = std::move(FChannel->Image);
        FChannel->Image = QImage();
        FError = FChannel->Error;
    }
    if (FImage.isNull() && FError.isEmpty())
        FError = QStringLiteral("The picture cannot be shown");
    if (FSource)
        FSource->Release();
    FSource.reset();
    FFinished = true;
}

void TPictureDecoder::Wait()
{
    while (!FFinished) {
        if (ServeRequest())
            continue;
        QMutexLocker lock(&FChannel->Mutex);
        if (FChannel->Done) {
            lock.unlock();
            TakeResult();
            break;
        }
        if (!FChannel->Asked || FChannel->Served)
            FChannel->Changed.wait(&FChannel->Mutex);
    }
}

void TPictureDecoder::customEvent(QEvent *event)
{
    if (event->type() != ChannelEvent || FFinished)
        return;
    ServeRequest();
    bool done = false;
    {
        const QMutexLocker lock(&FChannel->Mutex);
        done = FChannel->Done;
    }
    if (done) {
        TakeResult();
        Q_EMIT Finished();
    }
}

} // namespace tarnwick
