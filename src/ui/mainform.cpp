#include "ui/mainform.h"

namespace tarnwick {

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1000, 700);
}

} // namespace tarnwick
