/*
 * A dialog for adding a user or changing one. FormShow fills the fields from IsAdd and the Old…
 * members. OK checks the id and name, then hands them to UserAdmin::AddUser or ModifyUser with
 * CurUserId as the acting user. Cancelled stays true unless that change ends Done.
 */
#include "app/UserEditU.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "app/EditKeys.h"
#include "app/UserAdmin.h"
#include "common/Commonu.h"
#include "platform/widgets/WindowKit.h"

namespace {

QLineEdit* row(QWidget* parent, const char* name, const QString& caption, int y)
{
    // A label at x 24 and a 220-wide edit at x 100 on the same y; the rows here are placed 30
    // pixels apart.
    PlacedLabel(parent, QString(), caption, QRect(24, y, 70, 22));
    return PlacedEdit(parent, QString::fromLatin1(name), QRect(100, y, 220, 22));
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x)
{
    auto* b = PlacedButton(parent, QString::fromLatin1(name), text, QRect(x, 160, 90, 28));
    // Both buttons sit at y 160. With autoDefault off, a focused button does not become the
    // dialog's default for Enter.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

TUserEditFrm::TUserEditFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("UserEditFrm"));
    setWindowTitle(QStringLiteral("用户编辑"));
    SetFixedSizeWindow(this, Qt::Dialog, QSize(345, 199));

    Edit1 = row(this, "Edit1", QStringLiteral("用户编号"), 12);
    Edit2 = row(this, "Edit2", QStringLiteral("用户名称"), 42);
    Edit3 = row(this, "Edit3", QStringLiteral("备注"), 72);
    PlacedLabel(this, QString(), QStringLiteral("角色"), QRect(24, 102, 70, 22));
    cmbRole = Named(new QComboBox(this), QStringLiteral("cmbRole"));
    cmbRole->setGeometry(100, 102, 220, 22);
    cmbRole->addItems(
        {UserRoles::RoleText(UserRoles::Role::Clerk), UserRoles::RoleText(UserRoles::Role::Administrator)});
    cmbRole->setAccessibleName(QStringLiteral("角色"));
    auto* note = new QLabel(QStringLiteral("注：初始密码为空，用户可在登录时修改!"), this);
    note->setObjectName(QStringLiteral("Label4"));
    note->setGeometry(24, 130, 300, 22);
    note->setStyleSheet(QStringLiteral("color: purple;"));
    BitBtn1 = button(this, "BitBtn1", QStringLiteral("确定(&O)"), 70);
    BitBtn2 = button(this, "BitBtn2", QStringLiteral("取消(&C)"), 185);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, cmbRole);
    setTabOrder(cmbRole, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    // Centres the dialog on the primary screen's available area; with no primary screen it stays
    // where Qt places it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

void TUserEditFrm::FormCreate()
{
    // Cancelled starts true, and only BitBtn1Click clears it, after a change ends Done.
    Cancelled = true;
    HookEditKeys();
}

void TUserEditFrm::HookEditKeys()
{
    EditKeys::Hook(this);
}

void TUserEditFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for fills the fields, not one the window system sends on its
    // own.
    if (!event->spontaneous())
        FormShow();
}

void TUserEditFrm::FormShow()
{
    // The role combo is set in both modes. In add mode OldRole decides which role is preselected,
    // and the edits keep their text.
    cmbRole->setCurrentText(UserRoles::RoleText(OldRole));
    if (IsAdd)
        return;
    Edit1->setText(OldUserId);
    Edit2->setText(OldUserName);
    Edit3->setText(OldDescription);
}

void TUserEditFrm::BitBtn1Click()
{
    if (Edit1->text().isEmpty()) {
        MsgBox(this, QStringLiteral("用户号不能为空!"), mbInformation);
        Edit1->setFocus();
        return;
    }
    if (Edit2->text().isEmpty()) {
        MsgBox(this, QStringLiteral("用户名称不能为空!"), mbInformation);
        return;
    }
    // RoleFromText reads back one of the two RoleText values the combo was filled with.
    const UserRoles::Role role = UserRoles::RoleFromText(cmbRole->currentText());
    QString error;
    const UserAdmin::Outcome outcome =
        IsAdd ? UserAdmin::AddUser(CurUserId, Edit1->text(), Edit2->text(), Edit3->text(), role, &error)
              : UserAdmin::ModifyUser(CurUserId, OldUserId, Edit1->text(), Edit2->text(), Edit3->text(), role, &error);
    switch (outcome) {
    case UserAdmin::Outcome::Done:
        break;
    case UserAdmin::Outcome::Failed:
        MsgBox(this, error, mbError);
        return;
    case UserAdmin::Outcome::Exists:
        MsgBox(this, UserAdmin::OutcomeText(outcome), mbError);
        return;
    // Any other refusal, such as NotAdministrator or LastAdministrator, is shown as a warning with
    // OutcomeText, and the dialog stays open.
    default:
        MsgBox(this, UserAdmin::OutcomeText(outcome), mbWarning);
        return;
    }
    // The logged-in user who changed their own id goes on under the new one.
    if (!IsAdd && CurUserId.compare(OldUserId, Qt::CaseInsensitive) == 0)
        CurUserId = Edit1->text();
    Cancelled = false;
    accept();
}

void TUserEditFrm::BitBtn2Click()
{
    reject();
}
