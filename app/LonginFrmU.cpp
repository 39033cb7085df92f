#include "app/LonginFrmU.h"

#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/DatabaseCheck.h"
#include "app/NewDatabaseSetup.h"
#include "app/PasswordHash.h"
#include "app/PsdEditU.h"
#include "app/UserAccounts.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/UserRoles.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/WindowKit.h"

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w)
{
    return PlacedLabel(parent, QString::fromLatin1(name), text, QRect(x, y, w, 24));
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x)
{
    auto* b = PlacedButton(parent, QString::fromLatin1(name), text, QRect(x, 94, 100, 30));
    // Enter is handled by the edit boxes, never by a default button.
    b->setAutoDefault(false);
    return b;
}

void appMessage(const QString& text)
{
    DialogService::instance().messageBox(nullptr, text, QStringLiteral("提示"), DialogService::Icon::Information,
                                         DialogService::Buttons::Ok);
}

}  // namespace

TLoginFrm::TLoginFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("LoginFrm"));
    setWindowTitle(QStringLiteral("系统登录"));
    SetFixedSizeWindow(this, Qt::Dialog, QSize(348, 139));

    Label1 = label(this, "Label1", QStringLiteral("用户编号"), 16, 16, 60);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(78, 16, 100, 24);
    Label3 = label(this, "Label3", QStringLiteral("用户名称"), 190, 16, 60);
    Label4 = label(this, "Label4", QString(), 252, 16, 90);
    Label2 = label(this, "Label2", QStringLiteral("用户密码"), 16, 52, 60);
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setGeometry(78, 52, 100, 24);

    BitBtn1 = button(this, "BitBtn1", QStringLiteral("系统登录(&L)"), 16);
    BitBtn2 = button(this, "BitBtn2", QStringLiteral("系统退出(&C)"), 124);
    BitBtn3 = button(this, "BitBtn3", QStringLiteral("密码修改(&X)"), 232);

    setTabOrder(Edit1, Edit3);
    setTabOrder(Edit3, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    Edit1->setFocus();

    Edit1->installEventFilter(this);
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Edit3->setFocus(Qt::TabFocusReason); });
    connect(Edit3, &QLineEdit::returnPressed, this, [this] { RunHandler(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, &TLoginFrm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BitBtn3Click(); }); });
}

TLoginFrm::~TLoginFrm()
{
    Edit3->clear();
}

void TLoginFrm::forgetLookUp()
{
    m_hasLookUp = false;
    m_lookUpId.clear();
    m_storedPassword.clear();
}

void TLoginFrm::FormActivate()
{
    CurUserId =
        ReadIniValue(SettingsFilePath(), QStringLiteral("System"), QStringLiteral("UserId"), QStringLiteral("admin"));
    Edit1->setText(CurUserId);
    forgetLookUp();
}

bool TLoginFrm::Edit1Exit()
{
    ++m_lookUpSerial;
    forgetLookUp();
    // The start's damage check has its say before the first read.
    if (StartCheckBeside* check = StartCheckBeside::current())
        check->finish(this);
    UserAccounts::User user;
    if (!UserAccounts::LookUp(Edit1->text(), &user)) {
        MsgBox(this, QStringLiteral("查无此用户，请检查!"), mbInformation);
        if (Edit1->isVisible() && Edit1->isEnabled())
            Edit1->setFocus(Qt::OtherFocusReason);
        return false;
    }
    CurUserId = Edit1->text();
    CurUserName = user.name;
    Label4->setText(user.name);
    m_storedPassword = user.storedPassword;
    m_lookUpId = Edit1->text();
    m_hasLookUp = true;
    return true;
}

bool TLoginFrm::lookUpIfNeeded()
{
    if (m_hasLookUp && Edit1->text() == m_lookUpId)
        return true;
    return Edit1Exit();
}

void TLoginFrm::leftEdit1()
{
    // Runs once the focus has settled: a look-up message shown in the
    // middle of a focus change would swallow the click that caused it.
    const quint64 serial = m_lookUpSerial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial != m_lookUpSerial || !isVisible())
            return;
        if (m_hasLookUp && Edit1->text() == m_lookUpId)
            return;
        RunHandler(this, [this] { Edit1Exit(); });
    });
}

void TLoginFrm::BitBtn1Click()
{
    if (!lookUpIfNeeded())
        return;
    // The stored value (for an old account the reversible digit text) is
    // kept no longer than the check; the password window looks it up anew.
    const QString stored = m_storedPassword;
    const QString userId = m_lookUpId;
    forgetLookUp();
    if (!PasswordHash::verify(Edit3->text(), stored)) {
        Edit3->clear();
        MsgBox(this, QStringLiteral("密码错误，请重新输入!"), mbInformation);
        Edit3->setFocus(Qt::OtherFocusReason);
        done(WrongPassword);
        return;
    }
    // A failed re-store leaves the old value, which still logs in.
    if (PasswordHash::needsRehash(stored))
        UserAccounts::Rehash(userId, Edit3->text());
    Edit3->clear();
    SaveIniValue(SettingsFilePath(), QStringLiteral("System"), QStringLiteral("UserId"), CurUserId);
    if (CurrentDatabase() && UserRoles::MustSetNewPassword(*CurrentDatabase(), userId) && !forcedNewPassword(userId)) {
        done(Exit);
        return;
    }
    done(LoggedIn);
}

bool TLoginFrm::forcedNewPassword(const QString& userId)
{
    std::unique_ptr<TPsdEditFrm> form(new TPsdEditFrm(this));
    form->SetForcedChange();
    appMessage(QStringLiteral("您的密码已被管理员重置，请立即设置新密码。"));
    for (;;) {
        const int result = form->exec();
        if (result == TPsdEditFrm::Cancelled)
            return false;
        if (result != TPsdEditFrm::Confirmed)
            continue;
        const QString password = form->newPassword();
        form->clearPasswords();
        if (password.isEmpty()) {
            appMessage(QStringLiteral("新密码不能为空!"));
            continue;
        }
        QString stored;
        if (!UserAccounts::SetPassword(userId, password, &stored))
            return false;
        appMessage(QStringLiteral("密码修改完成!"));
        return true;
    }
}

void TLoginFrm::BitBtn2Click()
{
    done(Exit);
}

void TLoginFrm::BitBtn3Click()
{
    if (!lookUpIfNeeded())
        return;
    // The change is for the user whose old password is checked, even when
    // the window's activation offers the saved id again meanwhile.
    const QString userId = m_lookUpId;
    QString stored = m_storedPassword;
    forgetLookUp();

    std::unique_ptr<TPsdEditFrm> form(new TPsdEditFrm(this));
    int result = 0;
    while (result != TPsdEditFrm::Confirmed && result != TPsdEditFrm::Cancelled)
        result = form->exec();
    // The login window is active again: it offers the saved id again, even
    // where the window system sends no activation of its own.
    FormActivate();
    if (result == TPsdEditFrm::Confirmed) {
        if (!PasswordHash::verify(form->oldPassword(), stored)) {
            appMessage(QStringLiteral("旧密码错误!"));
        } else if (form->newPassword().isEmpty()) {
            appMessage(QStringLiteral("新密码不能为空!"));
        } else {
            QString newStored;
            if (UserAccounts::SetPassword(userId, form->newPassword(), &newStored))
                appMessage(QStringLiteral("密码修改完成!"));
        }
    }
    stored.clear();
    form->clearPasswords();
}

void TLoginFrm::reject()
{
    done(Exit);
}

void TLoginFrm::keyPressEvent(QKeyEvent* event)
{
    // Only the exit button and the title-bar close end the program;
    // Escape does nothing here.
    if (!SwallowEscape(event))
        QDialog::keyPressEvent(event);
}

void TLoginFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_skipActivation = false;
    FormActivate();
    // The demo folder's first start says what is demo about it, once.
    if (NewDatabaseSetup::TakeDemoNote(SettingsFilePath()))
        QTimer::singleShot(0, this,
                           [this] { MsgBox(this, QString::fromUtf8(NewDatabaseSetup::DemoNoteText), mbInformation); });
}

bool TLoginFrm::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate: {
        // Losing the window to a message box or file dialog, or to another
        // program, is no activation of a window of ours when it comes back.
        QWidget* next = QApplication::activeWindow();
        m_skipActivation = next == nullptr || qobject_cast<QMessageBox*>(next) != nullptr
                           || qobject_cast<QFileDialog*>(next) != nullptr;
        break;
    }
    case QEvent::WindowActivate:
        if (!m_skipActivation)
            FormActivate();
        m_skipActivation = false;
        break;
    default:
        break;
    }
    const bool handled = QDialog::event(event);
    // The start's damage check begins once the window is on the screen,
    // where it costs the window's appearance nothing.
    if (event->type() == QEvent::Paint)
        if (StartCheckBeside* check = StartCheckBeside::current())
            check->begin();
    return handled;
}

bool TLoginFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            leftEdit1();
    }
    return QDialog::eventFilter(watched, event);
}
