#pragma once

#include <QIcon>

namespace tarnwick {

// One of the program's own icons (resources/icons/NAME.svg).
[[nodiscard]] QIcon TarnwickIcon(const QString &name);

} // namespace tarnwick
