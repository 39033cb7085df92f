#pragma once

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class FbDatabase;

// A small window standing for the certification program: it lists the
// records of TAB_FWSK_RZ still waiting (RZJG "99") and certifies the
// selected ones ("0") or fails them with a chosen code. It keeps its own
// connection to the database open, as the certification program does,
// and commits each verdict at once.
class TCertStandIn : public QWidget {
    Q_OBJECT
public:
    explicit TCertStandIn(const QString& databasePath, QWidget* parent = nullptr);
    ~TCertStandIn() override;

    // Reads the waiting records again; false (message on the status line)
    // when the database cannot be read.
    bool Refresh();
    // Sets code on the records of the selected rows; returns how many.
    int SetSelected(const QString& code);
    // Selects the row of invoice code + number; false when it is not listed.
    bool SelectInvoice(const QString& invCode, const QString& invNumber);

private:
    QString m_path;
    std::unique_ptr<FbDatabase> m_db;
    QTableWidget* lvRecords = nullptr;
    QComboBox* cbFailCode = nullptr;
    QPushButton* btnPass = nullptr;
    QPushButton* btnFail = nullptr;
    QPushButton* btnRefresh = nullptr;
    QLabel* lbStatus = nullptr;
};
