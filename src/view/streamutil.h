#pragma once

#include <QVariant>

class QIODevice;

namespace tarnwick {

// Moving a bytes field's value between the field and a byte stream. The
// stream must exist (a null stream raises TError).

// A null value for an empty stream, otherwise the stream's bytes from its
// start as a byte array (QByteArray, indexed from 0).
[[nodiscard]] QVariant StreamToValue(QIODevice *stream);
// Replaces the stream's content by the value's bytes (none for a null
// value) and positions it at 0. The stream must be open for writing.
void ValueToStream(const QVariant &value, QIODevice *stream);

} // namespace tarnwick
