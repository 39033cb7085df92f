#pragma once

class QWidget;

// The keyboard moves of the settings and user edit windows: in an edit
// box, Enter moves the focus to the next control in tab order (after the
// last the first follows), the Up arrow to the previous, the Down arrow to
// the next. Only tab stops that can take the focus count.
namespace EditKeys {

// Gives every edit box of window these keys.
void Hook(QWidget* window);

// Moves the focus from `from` to the next (or previous) tab stop of window.
void MoveFocus(QWidget* window, QWidget* from, bool forward);

}  // namespace EditKeys
