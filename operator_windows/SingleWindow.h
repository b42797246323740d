#pragma once

#include <QPointer>

// The one window of its kind in the process: made and loaded when none is open (it deletes
// itself on closing), then shown, raised and activated.
template <class Window>
Window* showSingleWindow(QPointer<Window>& instance) {
    if (!instance) {
        instance = new Window;
        instance->setAttribute(Qt::WA_DeleteOnClose);
        instance->Form_Load();
    }
    instance->show();
    instance->raise();
    instance->activateWindow();
    return instance;
}
