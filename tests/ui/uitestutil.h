#pragma once

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `handle` on the next modal window that opens (a dialog or message
// box shown with exec()), so tests can drive modal flows. The returned
// timer may be deleted to cancel the wait.
inline QTimer *OnNextModal(std::function<void(QWidget *)> handle, QWidget *previous = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, previous] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == previous)
            return;
        timer->stop();
        timer->deleteLater();
        handle(modal);
    });
    timer->start();
    return timer;
}

// Closes the next message box and reports its text through `text`.
inline QTimer *CloseNextMessageBox(QString *text, QString *title = nullptr,
                                QMessageBox::StandardButton button = QMessageBox::NoButton)
{
    return OnNextModal([text, title, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            return;
        }
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        if (button != QMessageBox::NoButton && box->button(button))
            box->button(button)->click();
        else
            box->done(0);
    });
}
