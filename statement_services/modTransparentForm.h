#pragma once

#include <QtGlobal>

class QWidget;

// Semi-transparent windows.
namespace modTransparentForm {

// Shows the window with the opacity `alpha` of 255: 255 is opaque, 0 invisible. Needs a window
// system that composes windows; elsewhere the window stays opaque on screen.
void Mache_Transparent(QWidget* window, quint8 alpha);

}  // namespace modTransparentForm
