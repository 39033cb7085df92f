#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The login window "系统登录".
class TLoginFrm : public QDialog {
    Q_OBJECT
public:
    // The window's results; after a wrong password the main window shows
    // the window again.
    enum Result { LoggedIn = 1, WrongPassword = 2, Exit = 3 };

    explicit TLoginFrm(QWidget* owner);
    ~TLoginFrm() override;

    // Each activation: the id offered is [System] UserId of SysConfig.ini.
    void FormActivate();
    // The look-up of the id in Edit1; false (after its message) when no user has it.
    bool Edit1Exit();
    void BitBtn1Click();  // log in
    void BitBtn2Click();  // exit
    void BitBtn3Click();  // change password

    void reject() override;  // the title-bar close acts as exit

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool lookUpIfNeeded();
    // After a reset: the new password asked for at once. False when the
    // user gave up or it could not be stored (the program then ends).
    bool forcedNewPassword(const QString& userId);
    void forgetLookUp();
    void leftEdit1();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    bool m_hasLookUp = false;
    QString m_lookUpId;          // the id of the last successful look-up
    QString m_storedPassword;    // that user's stored value until the login check; never the password itself
    quint64 m_lookUpSerial = 0;  // counts look-ups, so a deferred one does not repeat a newer one
    bool m_skipActivation = false;
};
