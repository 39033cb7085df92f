#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "新的发票数据库": asked once, right after the first login of an
// administrator into a database the program made, for the company's tax id
// and name and a password for admin. "以后再说" (or closing the window)
// leaves the settings as they are and does not ask again.
class TNewDatabaseFrm : public QDialog {
    Q_OBJECT
public:
    explicit TNewDatabaseFrm(QWidget* owner);

    // Shows the window when the database is new and the logged-in user
    // (CurUserId) is an administrator; returns whether it was shown.
    static bool AskAfterLogin(QWidget* owner);

    void btnSaveClick();
    void btnLaterClick();

protected:
    void reject() override;

private:
    QLineEdit* edtTaxId = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtPasswordConfirm = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnLater = nullptr;
};
