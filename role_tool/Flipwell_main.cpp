// Flipwell: flips the role stored in one configuration database of the program folder, without
// the main program running.

#include <QApplication>

#include "platform/ProcessMask.h"
#include "role_tool/frm_MAIN.h"

int main(int argc, char** argv) {
    // A journal the database writes beside itself is for this user only.
    platform::keepNewFilesPrivate();
    QApplication app(argc, argv);
    flipwell::frm_MAIN window;
    window.show();
    return app.exec();
}
