#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTableWidget;

// "恢复数据库": the backups of backup/ (time, size, number of invoices),
// newest first, to pick the one to restore, or another file. Chosen holds
// the file picked once the window closed with Accepted.
class TRestoreFrm : public QDialog {
    Q_OBJECT
public:
    TRestoreFrm(QWidget* owner, const QString& folder);

    void btnRestoreSelectedClick();  // "恢复": the selected backup
    void btnOtherFileClick();        // "其他文件…": a file of the user's choice

    QString Chosen;

private:
    void fillBackups(const QString& folder);

    QTableWidget* lvBackups = nullptr;
    QPushButton* btnRestoreSelected = nullptr;
    QPushButton* btnOtherFile = nullptr;
    QPushButton* btnCancel = nullptr;
};
