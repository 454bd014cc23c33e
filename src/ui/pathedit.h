#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tarnwick {

// A path edit with a browse button: a folder picker, or a file picker for
// opening or for saving.
class TPathEdit : public QWidget
{
    Q_OBJECT
public:
    enum class TKind { Folder, OpenFile, SaveFile };
    TPathEdit(TKind kind, QWidget *parent = nullptr);
    [[nodiscard]] QString Text() const;
    void SetText(const QString &text);
    QString Filter; // for the file pickers, Qt filter syntax

    QLineEdit *Edit;
    QToolButton *BrowseButton;

private:
    void Browse();
    TKind FKind;
};

// Qt's filter text of a filter written "Caption (*.ext)|*.ext".
[[nodiscard]] QString QtFileFilter(const QString &filter);

} // namespace tarnwick
