#pragma once

#include <QString>
#include <functional>

class QWidget;

// The kinds of MsgBox: information "提示", warning "警告", error "错误",
// and the questions "提示" with yes/no or yes/no/cancel.
enum MsgBoxKind { mbInformation = 0, mbWarning = 1, mbError = 2, mbYesNo = 3, mbYesNoCancel = 4 };

// Shows a box of the given kind; any other kind shows nothing. The
// questions return the DialogService::Answer of the button pressed (Yes,
// No or Cancel); every other kind returns 0.
int MsgBox(QWidget* owner, const QString& text, int kind);

// The application's title: the caption of the plain messages.
extern const char* const ApplicationTitle;  // "发票认证接口软件"

// The simple message box of the start-up and the export's template copy:
// the application's title as caption, no icon, one OK button.
void PlainMessage(QWidget* owner, const QString& text);

// Runs one event handler: an AppError (or std::exception) that escapes it
// ends the handler and is shown by the application's default error
// display. Returns false when the handler ended that way.
bool RunHandler(QWidget* owner, const std::function<void()>& handler);
