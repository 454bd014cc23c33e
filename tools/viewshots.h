#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tarnwick {

// Shoots the hex and XML editors and the hex find and replace dialogs with
// fixture content, through `shoot` (widget, file name without extension).
void ShootViews(const QString &fixtures, const std::function<void(QWidget *, const QString &)> &shoot);

} // namespace tarnwick
