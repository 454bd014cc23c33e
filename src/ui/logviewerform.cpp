/*
 * Builds a dialog holding a snapshot of the debug log taken at construction, in a fixed-width text
 * box without wrapping that fills the whole window edge to edge.
 */
#include "ui/logviewerform.h"

#include "app/debughelper.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnwick {

TLogViewerForm::TLogViewerForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Log"));
    memLog = new QPlainTextEdit(this);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memLog->setPlainText(TDebugHelper::GetLog());
    // The cursor goes to the end so the newest entries are in view on opening.
    memLog->moveCursor(QTextCursor::End);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memLog);
    resize(760, 460);
}

} // namespace tarnwick
