#pragma once

#include "setup/PlaceholderWindow.h"

// The configuration-file chooser, shown when several configuration databases exist.
class frm_SELECT_CONFIG : public PlaceholderWindow {
  public:
    frm_SELECT_CONFIG()
        : PlaceholderWindow(QStringLiteral("Duplanexis"),
                            QStringLiteral("Have found one or more ConfigFiles!\n"
                                           "You could also create a shortcut!")) {}
};
