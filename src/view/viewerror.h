#pragma once

#include <QString>

namespace tarnwick {

// Shows an error of a user action as the application's exception hook does
// (logged and shown); a message box when there is no application object.
void ReportViewError(const QString &message);

} // namespace tarnwick
