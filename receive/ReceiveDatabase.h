#pragma once

#include <QString>
#include <memory>

class InvoiceDatabase;

// Opens the invoice database as fprz finds it: DataConnect.udl of the
// program folder (common/Paths.h), a relative database file taken from that
// folder, through the same per-database object fprz makes. The database
// must hold the invoice store's tables. nullptr with *why otherwise.
std::unique_ptr<InvoiceDatabase> OpenReceiveDatabase(QString* why);
