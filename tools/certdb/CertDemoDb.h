#pragma once

#include <QString>

class FbDatabase;

// Development databases standing for the certification program's own: the
// two tables the system reads and writes, with one enterprise row.
namespace CertDemoDb {

// How the tables' text columns are defined: varchar, or char(n), whose
// values the engine returns padded with blanks to the column's width.
enum class TextColumns { Varying, Fixed };

struct Enterprise {
    QString qybm;   // enterprise code
    QString nsdjh;  // the enterprise's tax id
};

// Creates the database file (character set GB_2312) with TAB_RPSB_QYBM and
// TAB_FWSK_RZ and, unless enterprise.nsdjh and enterprise.qybm are both
// empty, the enterprise row. False with *error when the file exists already
// or the engine refuses.
bool create(const QString& path, const Enterprise& enterprise, const QString& password, QString* error = nullptr,
            TextColumns text = TextColumns::Varying);

// Statements of the two tables, for tools that build their own file.
QString EnterpriseTableDdl(TextColumns text = TextColumns::Varying);
QString RecordTableDdl(TextColumns text = TextColumns::Varying);

// Writes RZJG of every record with invoice code and number (the stand-in
// certification program's verdict). Returns the number of records changed;
// throws FbError.
int setResult(FbDatabase& db, const QString& invCode, const QString& invNumber, const QString& rzjg);

}  // namespace CertDemoDb
