#pragma once

#include <QDialog>
#include <QString>

#include "common/UserRoles.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// "用户编辑": adds a user or changes one. The caller sets the public
// fields before showing it and reads Cancelled afterwards.
class TUserEditFrm : public QDialog {
    Q_OBJECT
public:
    explicit TUserEditFrm(QWidget* owner);

    bool IsAdd = true;
    QString OldUserId;
    QString OldUserName;
    QString OldDescription;
    UserRoles::Role OldRole = UserRoles::Role::Clerk;  // also the choice offered when adding
    // True unless a save succeeded.
    bool Cancelled = true;

    void FormCreate();
    void FormShow();
    void HookEditKeys();
    void BitBtn1Click();  // "确定(&O)"
    void BitBtn2Click();  // "取消(&C)"

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QComboBox* cmbRole = nullptr;  // "角色"
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
};
