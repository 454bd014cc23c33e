#pragma once

#include "view/placeholderdbviewform.h"

namespace tarnwick {

class TRichDBViewForm : public TPlaceholderDBViewForm
{
    Q_OBJECT
public:
    explicit TRichDBViewForm(QWidget *parent = nullptr) : TPlaceholderDBViewForm(QStringLiteral("Rich"), parent) {}
    [[nodiscard]] QString GetFileFilter() const override
    {
        return QStringLiteral("Rich text file (*.rtf)|*.rtf|Txet file (*.txt)|*.txt|All (*.*)|*.*");
    }
};

} // namespace tarnwick
