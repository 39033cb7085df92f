#pragma once

// "数据库连接…" of the settings window: the data link editor on the program
// folder's DataConnect.udl, then the move of the program to the database
// the saved file names (the data module opens it as its new database), and
// the row in the database left that says who moved the program away. The
// window checks the administrator first and wires the result.

#include <QString>

class QWidget;

namespace DataLinkAdmin {

// Runs the editor (boxes parented to owner: the set-up question for an
// empty database, the refusal with its reason). True when the program now
// works on another database: the logged-in user, actor, is one of the old.
bool ChangeDataLink(QWidget* owner, const QString& actor);

}  // namespace DataLinkAdmin
