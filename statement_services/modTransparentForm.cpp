#include "statement_services/modTransparentForm.h"

#include <QWidget>

#include "startup_config/ErrorLine.h"

namespace modTransparentForm {

void Mache_Transparent(QWidget* window, quint8 alpha) {
    trapStep(QStringLiteral("modTransparentForm.Mache_Transparent()"), [&] {
        if (!window) throw DxError(dxerr::kInvalidArgument, QStringLiteral("No window"));
        // Opacity 1.0 makes Qt drop the window's translucency altogether.
        window->setWindowOpacity(alpha / 255.0);
    });
}

}  // namespace modTransparentForm
