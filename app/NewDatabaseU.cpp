/*
 * The dialog that collects the first-login answers for a new database and hands them to
 * NewDatabaseSetup. AskAfterLogin shows it modally, and only when ShouldAsk agrees for the shared
 * connection and the current user. Saving or "以后再说" closes it, and so does the title-bar close,
 * which reject routes to the same path as "以后再说". Password edits are emptied before the window
 * closes.
 */
#include "app/NewDatabaseU.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/NewDatabaseSetup.h"
#include "app/SysSetLogic.h"
#include "common/Commonu.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WindowKit.h"

TNewDatabaseFrm::TNewDatabaseFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("NewDatabaseFrm"));
    setWindowTitle(QStringLiteral("新的发票数据库"));

    auto* intro = Named(new QLabel(QStringLiteral("这是一个新的发票数据库。请填写本公司的纳税人税号和纳税人名称，"
                                                  "并为用户 admin 设置密码（不填则密码仍为空）。"),
                                   this),
                        QStringLiteral("lbIntro"));
    intro->setWordWrap(true);
    // The edits start from the current settings, so an administrator who only wants to set a
    // password can keep the company as it is.
    edtTaxId = Named(new QLineEdit(BuyerInfo.GouFsh, this), QStringLiteral("edtTaxId"));
    // Twenty is also the upper bound of the tax id check, so no valid id is cut off.
    edtTaxId->setMaxLength(20);
    edtName = Named(new QLineEdit(BuyerInfo.GouFMc, this), QStringLiteral("edtName"));
    edtPassword = Named(new QLineEdit(this), QStringLiteral("edtPassword"));
    edtPasswordConfirm = Named(new QLineEdit(this), QStringLiteral("edtPasswordConfirm"));
    for (QLineEdit* e : {edtPassword, edtPasswordConfirm})
        e->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("纳税人税号："), edtTaxId);
    form->addRow(QStringLiteral("纳税人名称："), edtName);
    form->addRow(QStringLiteral("admin 的密码："), edtPassword);
    form->addRow(QStringLiteral("再输入一次："), edtPasswordConfirm);

    btnSave = Named(new QPushButton(QStringLiteral("保存"), this), QStringLiteral("btnSave"));
    btnLater = Named(new QPushButton(QStringLiteral("以后再说"), this), QStringLiteral("btnLater"));
    btnSave->setDefault(true);
    // Only Save reacts to Enter; "以后再说" must be clicked.
    btnLater->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(btnSave, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnLater, QDialogButtonBox::RejectRole);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    connect(btnSave, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnSaveClick(); }); });
    connect(btnLater, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnLaterClick(); }); });
}

bool TNewDatabaseFrm::AskAfterLogin(QWidget* owner)
{
    // With no shared connection the window is never shown and false is returned.
    if (!CommDBConn || !NewDatabaseSetup::ShouldAsk(*CommDBConn, CurUserId))
        return false;
    TNewDatabaseFrm form(owner);
    form.exec();
    // True means the window was shown; it says nothing about whether the answers were saved or
    // skipped.
    return true;
}

void TNewDatabaseFrm::btnSaveClick()
{
    NewDatabaseSetup::Answers a;
    a.taxId = edtTaxId->text();
    a.name = edtName->text();
    a.password = edtPassword->text();
    a.passwordConfirm = edtPasswordConfirm->text();
    // Checking here keeps the window open with a warning; Save would repeat the same check and
    // only report it as a failure.
    const QString wrong = NewDatabaseSetup::CheckAnswers(a);
    if (!wrong.isEmpty()) {
        MsgBox(this, wrong, mbWarning);
        return;
    }
    QString error;
    if (!CommDBConn || !NewDatabaseSetup::Save(*CommDBConn, a, SettingsFilePath(), &error)) {
        // On a failed save the window stays open with the typed values, so the user can correct
        // them or choose "以后再说".
        MsgBox(this, QStringLiteral("没有保存：") + error, mbError);
        return;
    }
    edtPassword->clear();
    edtPasswordConfirm->clear();
    accept();
}

void TNewDatabaseFrm::btnLaterClick()
{
    QString error;
    // A failed Skip is reported, but the window still closes; the mark then stays and the question
    // comes back at the next login.
    if (CommDBConn && !NewDatabaseSetup::Skip(*CommDBConn, &error))
        MsgBox(this, error, mbError);
    edtPassword->clear();
    edtPasswordConfirm->clear();
    // The base class reject is called directly: the overridden reject calls this method, so
    // calling it here would loop.
    QDialog::reject();
}

void TNewDatabaseFrm::reject()
{
    // Closing the window is "以后再说": the question is asked once.
    RunHandler(this, [this] { btnLaterClick(); });
}
