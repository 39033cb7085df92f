#pragma once

#include <QString>

class QWidget;

// What the main window's handlers do, apart from the window itself.
namespace MainFrmLogic {

// The program's caption (the main window's title, trailing blank included).
extern const char* const MainFrmCaption;

// The companion receiving program: its window class and caption, its file.
extern const char* const ReceiverClass;
extern const char* const ReceiverCaption;
extern const char* const ReceiverFile;
// Our own receiving program, started when no companion program is found.
extern const char* const InstalledReceiverFile;
extern const char* const HelpFile;
// The manual's first page, relative to the shared data folders.
extern const char* const ManualFirstPage;

// fileName in the current working folder, else in AppPath; "" when neither has it.
QString LocateFile(const QString& fileName);

// Text of status panel 0 for the logged-in user.
QString LoginStatusText(const QString& userId, const QString& userName);

// The installed receiving program: beside this program's executable (a
// build folder, an installation), else in the installed bin folders; ""
// when none has it.
QString LocateInstalledReceiver();

enum class ReceiverAction { BroughtToFront, Started, NotFound };
// Brings the running receiving program to the front (after telling the
// user it is running), or starts it from the current folder or AppPath,
// else the installed one.
ReceiverAction BringUpReceiver(QWidget* owner);

// Opens Help.CHM from the current folder or AppPath, else the manual's
// first page from the shared data; false when there is neither.
bool OpenHelp(QWidget* owner);

}  // namespace MainFrmLogic
