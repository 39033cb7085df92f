#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The password window "密码修改": old password, new password and its
// confirmation. Results: 1 confirmed, 2 show again (confirmation did not
// match, or closed by the title bar), 3 cancelled.
class TPsdEditFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPsdEditFrm(QWidget* owner);

    void BitBtn1Click();
    void BitBtn2Click();
    void reject() override;   // the title-bar close: 2

    // Read by the login window after the window closes.
    QLineEdit* pedit3 = nullptr;  // old password
    QLineEdit* pEdit1 = nullptr;  // new password
    QLineEdit* pEdit2 = nullptr;  // confirmation

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
};
