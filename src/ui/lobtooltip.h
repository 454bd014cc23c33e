#pragma once

#include <QString>

namespace tarnwick {

class TDataSet;

// The tooltip of a LOB cell, read only when that cell is hovered: the first
// line (up to 200 characters) of a text value or a thumbnail (at most 256
// pixels) of a picture, with the value's size. A picture is read whole only
// up to MaxThumbnailSource bytes; anything else reads just the value's head.
[[nodiscard]] QString LobCellToolTip(TDataSet &dataSet, int row, int column);

inline constexpr int ToolTipLineLength = 200;
inline constexpr int ThumbnailSize = 256;
inline constexpr qint64 MaxThumbnailSource = 64 * 1024 * 1024;

} // namespace tarnwick
