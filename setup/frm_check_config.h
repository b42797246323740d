#pragma once

#include "setup/PlaceholderWindow.h"

// The self-check report window.
class frm_check_config : public PlaceholderWindow {
  public:
    frm_check_config()
        : PlaceholderWindow(QStringLiteral("Duplanexis check config"),
                            QStringLiteral("Self-check of the configuration.")) {}
};
