#pragma once

#include <QDialog>
#include <QString>

#include "platform/Database.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The data link window: picks the provider of the invoice database
// (SQLite, PostgreSQL, ODBC) and the fields it needs, tests the
// connection, and either hands back the init string (dialog) or saves a
// data link file in the Windows format (editor).
class DataLinkDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Prompt, Editor };
    enum Provider { SQLite = 0, PostgreSQL = 1, ODBC = 2 };

    DataLinkDialog(Mode mode, QWidget* parent = nullptr);

    // The dialog: pre-filled with current ("FILE NAME=<udl>" or an init
    // string); returns the init string chosen, or current when cancelled.
    static QString promptConnectionString(QWidget* parent, const QString& current);
    // The editor on a data link file; true when the file was saved.
    static bool editFile(QWidget* parent, const QString& path);

    // Fills the fields from a connection string (a "FILE NAME=" string is
    // read from its file when that exists).
    void setConnectionString(const QString& connectionString);
    // The init string of the fields.
    QString initString() const;

    // Editor: the file loaded and saved by OK; a read error is shown in the window.
    bool loadFile(const QString& path);
    QString filePath() const { return m_filePath; }

    // "测试连接": opens a connection with the fields and reports the outcome.
    void btnTestClick();
    void btnBrowseClick();
    void btnOkClick();

private:
    void providerChanged(int index);
    // The link of the fields; forTest adds what the file would not keep
    // (the password) and resolves a relative database file.
    DataLink buildLink(bool forTest) const;
    // Directory a relative SQLite file is taken from.
    QString baseDir() const;

    Mode m_mode;
    QString m_filePath;
    QComboBox* cbProvider = nullptr;
    QStackedWidget* pages = nullptr;
    QLineEdit* edtDbFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QLineEdit* edtHost = nullptr;
    QLineEdit* edtPort = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtPassword = nullptr;
    QCheckBox* chkSavePassword = nullptr;
    QLineEdit* edtDsn = nullptr;
    QLabel* lbInfo = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};
