#pragma once

#include <QString>
#include <QtGlobal>

// Top-level windows of other programs on the X display named by DISPLAY.
// Each call opens its own short connection, so nothing is kept between
// calls and a missing or unreachable display simply finds nothing.
namespace X11Windows {

// The topmost window whose WM_CLASS class part equals windowClass and whose
// caption (_NET_WM_NAME, else WM_NAME) equals caption; 0 when none.
quint64 find(const QString& windowClass, const QString& caption);

// Asks the window manager to activate the window and raises it; without a
// window manager, raises it and gives it the input focus. False when there
// is no display or no such window.
bool activate(quint64 window);

}  // namespace X11Windows
