/*
 * A line edit paired with a browse button whose picker depends on the kind given at construction;
 * a chosen path replaces the edit's text, and a cancelled picker leaves it unchanged. QtFileFilter
 * turns a "caption|pattern" filter into the part that Qt's dialogs read.
 */
#include "ui/pathedit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace tarnwick {

TPathEdit::TPathEdit(TKind kind, QWidget *parent)
    : QWidget(parent), Edit(new QLineEdit(this)), BrowseButton(new QToolButton(this)), FKind(kind)
{
    BrowseButton->setText(QStringLiteral("..."));
    BrowseButton->setToolTip(kind == TKind::Folder ? QStringLiteral("Choose a folder") : QStringLiteral("Choose a file"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Edit, 1);
    layout->addWidget(BrowseButton);
    setFocusProxy(Edit);
    connect(BrowseButton, &QToolButton::clicked, this, &TPathEdit::Browse);
}

QString TPathEdit::Text() const
{
    return Edit->text();
}

void TPathEdit::SetText(const QString &text)
{
    Edit->setText(text);
}

void TPathEdit::Browse()
{
    const QString current = Edit->text().trimmed();
    QString chosen;
    switch (FKind) {
    case TKind::Folder:
        // The folder picker starts in the typed path only when that path names an existing
        // directory.
        chosen = QFileDialog::getExistingDirectory(this, QString(), QFileInfo(current).isDir() ? current : QString());
        break;
    case TKind::OpenFile:
        chosen = QFileDialog::getOpenFileName(this, QString(), current, Filter);
        break;
    case TKind::SaveFile:
        chosen = QFileDialog::getSaveFileName(this, QString(), current, Filter);
        break;
    }
    // Qt's pickers return an empty string on cancel, so the typed text is kept.
    if (!chosen.isEmpty())
        Edit->setText(chosen);
}

QString QtFileFilter(const QString &filter)
{
    // Example: "Sql file (*.sql)|*.sql" gives "Sql file (*.sql)"; a filter without a bar is
    // returned whole.
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    return bar < 0 ? filter : filter.left(bar);
}

} // namespace tarnwick
