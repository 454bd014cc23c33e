#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `handle` on the next modal window that opens (a dialog or message
// box shown with exec()) other than `previous` and accepted by `wanted`, so
// tests can drive modal flows. The returned timer may be deleted to cancel
// the wait.
inline QTimer *OnNextModal(std::function<void(QWidget *)> handle, QWidget *previous = nullptr,
                           std::function<bool(QWidget *)> wanted = {})
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, previous, wanted] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == previous || (wanted && !wanted(modal)))
            return;
        timer->stop();
        timer->deleteLater();
        handle(modal);
    });
    timer->start();
    return timer;
}

// Closes the next message box (with `button` when given) and reports its
// text and title.
inline QTimer *CloseNextMessageBox(QString *text, QString *title = nullptr,
                                   QMessageBox::StandardButton button = QMessageBox::NoButton)
{
    return OnNextModal(
        [text, title, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (text)
                *text = box->text();
            if (title)
                *title = box->windowTitle();
            if (button != QMessageBox::NoButton && box->button(button))
                box->button(button)->click();
            else
                box->done(0);
        },
        nullptr, [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
}

#include "app/debughelper.h"
#include "app/tarnwick.h"
#include "db/cipherconnection.h"
#include "db/dbobjectfactory.h"
#include "ui/application.h"

#include <QTest>
#include <memory>

// main() of a widget test: the window-mode application with its exception
// hook, the class registrations and the application object with its factory.
#define TARNWICK_UI_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char **argv)                                                                            \
    {                                                                                                          \
        tarnwick::TDebugHelper::Start();                                                                       \
        tarnwick::RegisterSqliteClasses();                                                                     \
        tarnwick::InstallCipherOpener();                                                                       \
        tarnwick::TTarnwickApplication app(argc, argv);                                                        \
        tarnwick::InstallWindowMode();                                                                         \
        std::unique_ptr<tarnwick::TTarnwick> tarnwick(                                                         \
            tarnwick::TSqliteTarnwick::Instance(QApplication::applicationFilePath(), {}));                      \
        tarnwick->WindowMode = true;                                                                           \
        TestClass test;                                                                                        \
        return QTest::qExec(&test, argc, argv);                                                                \
    }
