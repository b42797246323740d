#pragma once

#include "setup/PlaceholderWindow.h"

// The setup wizard, shown when the CONFIG folder holds no configuration database.
class frm_SETUP : public PlaceholderWindow {
  public:
    frm_SETUP()
        : PlaceholderWindow(QStringLiteral("Duplanexis Setup"),
                            QStringLiteral("No configuration database was found.\n"
                                           "The setup wizard prepares both hosts.")) {}
};
