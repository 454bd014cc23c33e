#pragma once

#include "db/bytesource.h"
#include "view/imageformat.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarnwick {

struct TDecodeChannel;

// Decodes a picture on a worker thread while the value's bytes are read on
// the thread that made the decoder, a piece at a time as the decoder asks
// for them: the database connection is never used from two threads, and
// neither the whole value nor a second copy of it is held beside the
// picture. The owner's event loop must run (or Wait be called) for the
// decode to go on. Destroying the decoder cancels it; a cancelled decode
// never reports.
class TPictureDecoder : public QObject
{
    Q_OBJECT
public:
    // The bytes served at most per request, so that one read never holds
    // the window up for long.
    static constexpr qint64 PieceBytes = qint64(1) << 20;

    // Starts decoding `source` (of a known format) at once. `stillValid`,
    // asked before every read, ends the decode with an error when it
    // returns false (the value changed meanwhile).
    TPictureDecoder(TByteSourcePtr source, TImageFormat format, std::function<bool()> stillValid,
                    QObject *parent = nullptr);
    ~TPictureDecoder() override;

    [[nodiscard]] bool Running() const { return !FFinished; }
    // Bytes of the value read so far and its size.
    [[nodiscard]] qint64 BytesRead() const { return FBytesRead; }
    [[nodiscard]] qint64 Size() const { return FSize; }
    // Blocks until the decode ends, serving its reads meanwhile; then emits
    // nothing more. The picture is null when it could not be decoded.
    void Wait();
    // Valid once the decode ended.
    [[nodiscard]] const QImage &Picture() const { return FImage; }
    [[nodiscard]] const QString &Error() const { return FError; }
    // Stops serving reads (the decoder gives up at its next one) and lets
    // go of the source; Finished is not emitted.
    void Cancel();

Q_SIGNALS:
    // After each piece served.
    void Progress(qint64 bytesRead, qint64 size);
    // Once, when the decode ended (not after Cancel or Wait).
    void Finished();

protected:
    void customEvent(QEvent *event) override;

private:
    bool ServeRequest();
    void TakeResult();

    std::shared_ptr<TDecodeChannel> FChannel;
    TByteSourcePtr FSource;
    std::function<bool()> FStillValid;
    qint64 FSize = 0;
    qint64 FBytesRead = 0;
    bool FFinished = false;
    QImage FImage;
    QString FError;
};

} // namespace tarnwick
