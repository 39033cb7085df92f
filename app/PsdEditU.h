#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The password window "密码修改": old password, new password and its
// confirmation.
class TPsdEditFrm : public QDialog {
    Q_OBJECT
public:
    // The window's results: the new password confirmed; show the window
    // again (the confirmation did not match, or the title-bar close);
    // cancelled.
    enum Result { Confirmed = 1, ShowAgain = 2, Cancelled = 3 };

    explicit TPsdEditFrm(QWidget* owner);

    // The new password an administrator's reset asks for right after the
    // login: the old password was just checked and is not asked again,
    // and the title-bar close gives up as the cancel button does.
    void SetForcedChange();

    void BitBtn1Click();
    void BitBtn2Click();
    void reject() override;  // the title-bar close: ShowAgain

    // Read by the login window after the window closes.
    QString oldPassword() const;
    QString newPassword() const;
    // Empties the three edits.
    void clearPasswords();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* pedit3 = nullptr;  // old password
    QLineEdit* pEdit1 = nullptr;  // new password
    QLineEdit* pEdit2 = nullptr;  // confirmation
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    bool m_forced = false;
};
