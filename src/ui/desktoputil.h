#pragma once

class QUrl;
class QWidget;

namespace tarnwick {

// Opens a file or an address with the desktop's program for it. When no
// program takes it, says so and shows the path or address (selectable), so
// the user can open it another way. Returns whether a program took it.
bool OpenWithDesktop(QWidget *parent, const QUrl &url);

} // namespace tarnwick
