/*
 * Moves a bytes value between a QVariant and a QIODevice, rewinding the stream where it can. A
 * null stream or a short write raises TError.
 */
#include "view/streamutil.h"

#include "app/rttiutil.h"

#include <QBuffer>
#include <QFileDevice>

namespace tarnwick {

namespace {

void CheckStream(QIODevice *stream)
{
    if (!stream)
        throw TError(QStringLiteral("Stream is not assigned"));
}

} // namespace

QVariant StreamToValue(QIODevice *stream)
{
    CheckStream(stream);
    // A random-access stream is read from its start; a sequential one is read from wherever it is.
    if (!stream->isSequential())
        stream->seek(0);
    const QByteArray bytes = stream->readAll();
    if (bytes.isEmpty())
        return QVariant();
    return QVariant(bytes);
}

void ValueToStream(const QVariant &value, QIODevice *stream)
{
    CheckStream(stream);
    const QByteArray bytes = value.isValid() && !value.isNull() ? value.toByteArray() : QByteArray();
    // A buffer or file is truncated first, so its old, longer content can't remain after the new
    // bytes. Any other device is only rewound.
    if (auto *buffer = qobject_cast<QBuffer *>(stream)) {
        buffer->buffer().clear();
    } else if (auto *file = qobject_cast<QFileDevice *>(stream)) {
        file->resize(0);
    }
    stream->seek(0);
    if (stream->write(bytes) != bytes.size())
        throw TError(QStringLiteral("Can not write the value: ") + stream->errorString());
    // Rewound again so that the caller can read the value back.
    stream->seek(0);
}

} // namespace tarnwick
