#pragma once

#include <QString>

class DbConnection;

// Opens the invoice database as fprz finds it: DataConnect.udl of the
// program folder (common/Paths.h), a relative database file taken from that
// folder. The database must hold the invoice store's tables. False with
// *why (closed connection) otherwise.
bool OpenReceiveDatabase(DbConnection& conn, QString* why);
