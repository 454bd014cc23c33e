#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tarnwick {

// Shoots the field edit window on each of its document tabs (image, rich
// text with its picture, PDF, HTML, text) with fixture content, through
// `shoot` (widget, file name without extension). `work` is a folder for the
// database the window edits.
void ShootFieldEditor(const QString &fixtures, const QString &work,
                      const std::function<void(QWidget *, const QString &)> &shoot);

} // namespace tarnwick
