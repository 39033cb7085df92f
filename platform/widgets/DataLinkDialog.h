#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "platform/sql/Database.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The data link window: picks the provider of the invoice database
// (SQLite, PostgreSQL, ODBC) and the fields it needs, tests the
// connection, and either hands back the init string (dialog) or saves a
// data link file in the Windows format (editor).
//
// The link read in is kept whole: the form changes only the values it
// edits, so a provider without a page of its own, keys the form does not
// show and anything an administrator added survive an OK. A password typed
// into the form serves the connection test and, in the dialog, the string
// of this run; the editor never writes it into the file.
class DataLinkDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Prompt, Editor };
    enum Provider { SQLite = 0, PostgreSQL = 1, ODBC = 2 };

    DataLinkDialog(Mode mode, QWidget* parent = nullptr);

    // The dialog: pre-filled with current ("FILE NAME=<udl>" or an init
    // string); returns the init string chosen, or current when cancelled.
    // baseDir: the folder a relative database file is taken from.
    static QString promptConnectionString(QWidget* parent, const QString& current, const QString& baseDir);
    // The editor on a data link file; true when the file was saved.
    static bool editFile(QWidget* parent, const QString& path);

    // The folder a relative database file is taken from when no data link
    // file is loaded (the editor takes the file's own folder).
    void setBaseDir(const QString& dir) { m_baseDir = dir; }

    // Fills the fields from a connection string (a "FILE NAME=" string is
    // read from its file when that exists).
    void setConnectionString(const QString& connectionString);
    // The init string of the fields as the file would hold it (the typed
    // password is not part of it).
    QString initString() const;

    // Editor: the file loaded and saved by OK; a read error is shown in the window.
    bool loadFile(const QString& path);
    QString filePath() const { return m_filePath; }

    // "测试连接": opens a connection with the fields and reports the outcome.
    void btnTestClick();
    void btnBrowseClick();
    void btnOkClick();

private:
    // What the link is built for: the file, this run's connection string,
    // or the connection test (which also resolves a relative database file).
    enum class Purpose { File, Run, Test };
    // A form field and the key of the link it edits.
    struct Field {
        QLineEdit* edit;
        QString key;
        QString loaded;  // its text as read, to tell an edit from no edit
    };

    void providerChanged(int index);
    void updatePasswordHint();
    DataLink buildLink(Purpose purpose) const;
    // Directory a relative SQLite file is taken from.
    QString baseDir() const;

    Mode m_mode;
    QString m_filePath;
    QString m_baseDir;
    DataLink m_loaded;          // the link read in
    int m_loadedProvider = -1;  // its page; -1 when nothing usable was read
    QList<Field> m_fields;      // the fields of that page bound to its keys
    QStringList m_odbcSecrets;  // the passwords of the ODBC string read, shown masked
    QComboBox* cbProvider = nullptr;
    QStackedWidget* pages = nullptr;
    QLineEdit* edtDbFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLineEdit* edtHost = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLabel* lbPasswordHint = nullptr;
    QLineEdit* edtDsn = nullptr;
    QLabel* lbInfo = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};
