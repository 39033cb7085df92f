/*
 * Builds the fixed-size password window and turns its buttons and title-bar close into the Result
 * codes. BitBtn1Click compares only the new password with its confirmation. The caller reads
 * oldPassword and newPassword after the window closes and decides what to do with them.
 * SetForcedChange changes two things: the old-password row is disabled, and the title-bar close
 * counts as a cancel.
 */
#include "app/PsdEditU.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/desktop/DialogService.h"
#include "platform/widgets/WindowKit.h"

namespace {

QLineEdit* passwordEdit(QWidget* parent, const char* name, int y)
{
    // Each edit sits at x 112, 140 wide; the rows are 36 pixels apart (y 20, 56, 92), level with
    // their labels at x 30.
    auto* e = PlacedEdit(parent, QString::fromLatin1(name), QRect(112, y, 140, 24));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int y)
{
    return PlacedLabel(parent, QString::fromLatin1(name), text, QRect(30, y, 80, 24));
}

}  // namespace

TPsdEditFrm::TPsdEditFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PsdEditFrm"));
    setWindowTitle(QStringLiteral("密码修改"));
    SetFixedSizeWindow(this, Qt::Dialog, QSize(286, 181));

    Label3 = label(this, "Label3", QStringLiteral("旧密码"), 20);
    Label1 = label(this, "Label1", QStringLiteral("新密码"), 56);
    Label2 = label(this, "Label2", QStringLiteral("确认新密码"), 92);
    QPalette red = Label2->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label2->setPalette(red);

    pedit3 = passwordEdit(this, "pedit3", 20);
    pEdit1 = passwordEdit(this, "pEdit1", 56);
    pEdit2 = passwordEdit(this, "pEdit2", 92);

    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(58, 136, 75, 28);
    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(154, 136, 75, 28);
    // Enter confirms, as the OK button of the window.
    BitBtn1->setDefault(true);
    BitBtn2->setAutoDefault(false);

    // Focus starts at the new password; the old-password edit comes last in the tab cycle, after
    // the cancel button.
    setTabOrder(pEdit1, pEdit2);
    setTabOrder(pEdit2, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, pedit3);
    pEdit1->setFocus();

    connect(BitBtn1, &QPushButton::clicked, this, &TPsdEditFrm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TPsdEditFrm::BitBtn2Click);
}

void TPsdEditFrm::SetForcedChange()
{
    m_forced = true;
    setWindowTitle(QStringLiteral("设置新密码"));
    // The edit and its label are disabled rather than hidden, so the window keeps the same layout
    // in both modes.
    pedit3->setEnabled(false);
    Label3->setEnabled(false);
}

void TPsdEditFrm::BitBtn1Click()
{
    // Only the new password and its confirmation are compared here; the old password is left for
    // the caller to check.
    if (pEdit1->text() == pEdit2->text()) {
        done(Confirmed);
        return;
    }
    DialogService::instance().messageBox(nullptr, QStringLiteral("新密码确认不一致!"), QStringLiteral("提示"),
                                         DialogService::Icon::Information, DialogService::Buttons::Ok);
    // All three edits are cleared on a mismatch, and ShowAgain tells the caller to open the window
    // again.
    pedit3->clear();
    pEdit1->clear();
    pEdit2->clear();
    pEdit1->setFocus();
    done(ShowAgain);
}

void TPsdEditFrm::BitBtn2Click()
{
    done(Cancelled);
}

void TPsdEditFrm::reject()
{
    // In forced mode the title-bar close gives up as the cancel button does; otherwise the caller
    // shows the window again.
    done(m_forced ? Cancelled : ShowAgain);
}

QString TPsdEditFrm::oldPassword() const
{
    return pedit3->text();
}

QString TPsdEditFrm::newPassword() const
{
    return pEdit1->text();
}

void TPsdEditFrm::clearPasswords()
{
    pedit3->clear();
    pEdit1->clear();
    pEdit2->clear();
}

void TPsdEditFrm::keyPressEvent(QKeyEvent* event)
{
    // Only a matching confirmation or the cancel button end the window:
    // Escape is neither.
    if (!SwallowEscape(event))
        QDialog::keyPressEvent(event);
}
