#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

// Runs action once a modal window of type T is up and visible (polling, as
// a window opened by exec() comes up only once its event loop runs); gives
// up after about ten seconds so a test never hangs on a window that never came.
template <class T> void WhenModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    auto* tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, action] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if ((modal && modal->isVisible()) || ++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            delete tries;
            if (modal && modal->isVisible())
                action(modal);
            else if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
    timer->start(20);
}
