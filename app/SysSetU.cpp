/*
 * A fixed-size settings dialog with three tabs, all built by hand with pixel geometry. The basic
 * tab is filled from BuyerInfo and saved through SysSetLogic. The users tab lists users and the
 * user-admin log in read-only grids. The backup tab drives DatabaseBackup and BackupAdmin. The
 * constructor builds all three tabs before FormCreate fills them. Controls are enabled from the
 * role at the time by applyRights. Saving, the data link, backup, restore, the keep count and
 * deleting ask for the administrator role again at the click. After a user change the user grid,
 * the rights and the log are reread, in that order.
 */
#include "app/SysSetU.h"

#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "app/BackupAdmin.h"
#include "app/DataLinkAdmin.h"
#include "app/DatabaseBackup.h"
#include "app/EditKeys.h"
#include "app/SysSetLogic.h"
#include "app/UserAdmin.h"
#include "app/UserEditU.h"
#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/UserAdminLog.h"
#include "common/UserRoles.h"
#include "platform/desktop/DialogService.h"
#include "platform/widgets/WindowKit.h"

namespace {

const QString kPurple = QStringLiteral("color: purple;");

// Every label is 22 pixels high. When no name is given, an empty object name is passed on.
QLabel* label(QWidget* parent, const QString& text, int x, int y, int w, const char* name = nullptr)
{
    return PlacedLabel(parent, name ? QString::fromLatin1(name) : QString(), text, QRect(x, y, w, 22));
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w)
{
    return PlacedEdit(parent, QString::fromLatin1(name), QRect(x, y, w, 22));
}

// Push buttons in a QDialog are auto-default. Turning that off keeps Enter in an edit box from
// clicking a button that once had focus.
QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w)
{
    auto* b = PlacedButton(parent, QString::fromLatin1(name), text, QRect(x, y, w, 26));
    b->setAutoDefault(false);
    return b;
}

// All groups share x 14 and width 760 inside the 794-pixel-wide window; only the top and the
// height vary.
QGroupBox* group(QWidget* parent, const char* name, const QString& title, int y, int h)
{
    auto* g = Named(new QGroupBox(title, parent), QString::fromLatin1(name));
    g->setGeometry(14, y, 760, h);
    return g;
}

}  // namespace

TSysSetFrm::TSysSetFrm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SysSetFrm"));
    setWindowTitle(QStringLiteral("系统信息设置"));
    // The window size is fixed at 794 by 546, which the absolute coordinates of the basic tab
    // depend on.
    SetFixedSizeWindow(this, Qt::Dialog, QSize(794, 546));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("基本信息设置"));
    PageControl1->addTab(TabSheet3, QStringLiteral("使用者信息"));
    buildBasicTab(TabSheet1);
    buildUsersTab(TabSheet3);
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet4, QStringLiteral("数据库备份"));
    buildBackupTab(TabSheet4);

    // Centres the dialog in the primary screen's available area. Without a primary screen the
    // window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // FormCreate must come last: it fills the edits created above, and applyRights inside it
    // enables the backup tab's buttons.
    FormCreate();
}

void TSysSetFrm::buildBasicTab(QWidget* page)
{
    // The groups stack downwards: 10+92 ends at 102, 108+186 at 294, 300+178 at 478. This leaves
    // the row at 484 free for the Save and data-link buttons.
    QGroupBox* g1 = group(page, "GroupBox1", QStringLiteral("公司基本信息"), 10, 92);
    label(g1, QStringLiteral("纳税人税号"), 20, 26, 110);
    edtGouFsh = edit(g1, "edtGouFsh", 140, 26, 260);
    label(g1, QStringLiteral("纳税人名称"), 20, 58, 110);
    edtGouFMc = edit(g1, "edtGouFMc", 140, 58, 600);

    // Rows 32 apart: the certification group below needs the room of its
    // password row.
    QGroupBox* g2 = group(page, "GroupBox2", QStringLiteral("用于接收发票数据的邮箱资料"), 108, 186);
    label(g2, QStringLiteral("Email地址"), 20, 24, 120);
    edtGouFEmail = edit(g2, "edtGouFEmail", 140, 24, 260);
    label(g2, QStringLiteral("列：invoice@yourcompany.com.cn"), 410, 24, 330, "Label14")->setStyleSheet(kPurple);
    label(g2, QStringLiteral("接收邮件的（POP3）"), 20, 56, 120);
    edtGouFPOP3 = edit(g2, "edtGouFPOP3", 140, 56, 260);
    label(g2, QStringLiteral("端口号"), 410, 56, 50);
    edtGouFPop3Port = edit(g2, "edtGouFPop3Port", 460, 56, 70);
    label(g2, QStringLiteral("列：pop3.yourcompany.com.cn"), 540, 56, 210, "Label15")->setStyleSheet(kPurple);
    label(g2, QStringLiteral("发送邮件的（SMTP）"), 20, 88, 120);
    edtGouFSMTP = edit(g2, "edtGouFSMTP", 140, 88, 260);
    label(g2, QStringLiteral("端口号"), 410, 88, 50);
    edtGouFSMTPPort = edit(g2, "edtGouFSMTPPort", 460, 88, 70);
    label(g2, QStringLiteral("列：smtp.yourcompany.com.cn"), 540, 88, 210, "Label16")->setStyleSheet(kPurple);
    label(g2, QStringLiteral("登陆用户名"), 20, 120, 120);
    edtGouFMailUser = edit(g2, "edtGouFMailUser", 140, 120, 260);
    label(g2, QStringLiteral("登陆密码"), 20, 152, 120);
    edtGouFMailPsd = edit(g2, "edtGouFMailPsd", 140, 152, 260);
    edtGouFMailPsd->setEchoMode(QLineEdit::Password);

    QGroupBox* g3 = group(page, "GroupBox3", QStringLiteral("认证软件参数设置"), 300, 178);
    label(g3, QStringLiteral("软件开发商 Korvane"), 20, 24, 300, "Label5");
    // The combo stays hidden. FormCreate still fills it and selects an entry, and its current
    // entry picks the hint texts under the program and database fields.
    combsofttype = new QComboBox(g3);
    combsofttype->setObjectName(QStringLiteral("combsofttype"));
    combsofttype->setGeometry(330, 24, 200, 22);
    combsofttype->hide();
    label(g3, QStringLiteral("软件执行程序"), 20, 54, 110);
    edtsoftexe = edit(g3, "edtsoftexe", 140, 54, 520);
    BitBtn6 = button(g3, "BitBtn6", QStringLiteral("指定"), 670, 52, 70);
    // Hint under the program path. combsofttypeSelect sets its text and hides it when the text is
    // empty.
    Label6 = label(g3, QString(), 140, 76, 600, "Label6");
    Label6->setStyleSheet(kPurple);
    label(g3, QStringLiteral("软件数据库"), 20, 98, 110);
    edtsoftdb = edit(g3, "edtsoftdb", 140, 98, 520);
    BitBtn3 = button(g3, "BitBtn3", QStringLiteral("指定"), 670, 96, 70);
    // Hint under the database path, set and hidden the same way as Label6.
    Label13 = label(g3, QString(), 140, 120, 600, "Label13");
    Label13->setStyleSheet(kPurple);
    label(g3, QStringLiteral("数据库密码"), 20, 144, 110);
    edtCertDbPsd = edit(g3, "edtCertDbPsd", 140, 144, 260);
    edtCertDbPsd->setEchoMode(QLineEdit::Password);
    label(g3, QStringLiteral("不填则使用认证软件数据库的默认密码"), 410, 144, 330, "Label17")->setStyleSheet(kPurple);

    BitBtn2 = button(page, "BitBtn2", QStringLiteral("保存"), 654, 484, 120);
    btnDataLink = button(page, "btnDataLink", QStringLiteral("数据库连接…"), 14, 484, 120);

    // Tab order follows this list, starting at Save, rather than the on-screen layout. The loop
    // links each of the 16 widgets to the next one, making 15 setTabOrder calls.
    QWidget* order[] = {BitBtn2,        edtGouFsh,       edtGouFMc,   edtGouFEmail,    edtGouFPOP3,  edtGouFMailUser,
                        edtGouFMailPsd, edtGouFPop3Port, edtGouFSMTP, edtGouFSMTPPort, combsofttype, edtsoftexe,
                        BitBtn6,        edtsoftdb,       BitBtn3,     edtCertDbPsd};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Each change of program entry rewrites both hint labels.
    connect(combsofttype, &QComboBox::currentIndexChanged, this, [this] { combsofttypeSelect(); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    // Save and the data link run through RunHandler with this window. The two file pickers are
    // called directly.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BitBtn2Click(); }); });
    connect(btnDataLink, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnDataLinkClick(); }); });
    // eventFilter watches this edit for focus-out, so the address is checked when the user leaves
    // the box.
    edtGouFEmail->installEventFilter(this);
}

void TSysSetFrm::buildUsersTab(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* ToolBar2 = new QToolBar(page);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar2->setMovable(false);
    // Captures ToolBar2 by reference, so it is only used while this method runs.
    auto tool = [&](const char* name, const QString& text, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(ToolBar2);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        ToolBar2->addWidget(b);
        return b;
    };
    ToolButton10 = tool("ToolButton10", QStringLiteral("添加"), QStyle::SP_FileDialogNewFolder);
    ToolButton11 = tool("ToolButton11", QStringLiteral("修改"), QStyle::SP_FileDialogDetailedView);
    ToolButton12 = tool("ToolButton12", QStringLiteral("删除"), QStyle::SP_TrashIcon);
    ToolButton13 = tool("ToolButton13", QStringLiteral("重置密码"), QStyle::SP_BrowserReload);
    layout->addWidget(ToolBar2);

    lblUsersNote = new QLabel(page);
    lblUsersNote->setObjectName(QStringLiteral("lblUsersNote"));
    lblUsersNote->setAccessibleName(QStringLiteral("使用者信息说明"));
    lblUsersNote->setWordWrap(true);
    lblUsersNote->setContentsMargins(6, 4, 6, 4);
    lblUsersNote->setStyleSheet(kPurple);
    lblUsersNote->hide();
    layout->addWidget(lblUsersNote);

    // Four columns. Column 3 holds the role as text, which editUser turns back into a role with
    // RoleFromText.
    qUserInfo = new QStandardItemModel(0, 4, this);
    qUserInfo->setObjectName(QStringLiteral("qUserInfo"));
    qUserInfo->setHorizontalHeaderLabels(
        {QStringLiteral("用户编号"), QStringLiteral("用户名称"), QStringLiteral("备注"), QStringLiteral("角色")});
    DBGrid2 = new QTableView(page);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setModel(qUserInfo);
    // The grid is read-only; changes go through the edit form and the toolbar buttons, and the
    // grid is then reread.
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->horizontalHeader()->setHighlightSections(false);
    DBGrid2->verticalHeader()->setDefaultSectionSize(DBGrid2->fontMetrics().height() + 6);
    DBGrid2->setAccessibleName(QStringLiteral("用户"));
    // Column widths add up to 763 pixels.
    const int widths[] = {150, 180, 353, 80};
    for (int i = 0; i < 4; ++i)
        DBGrid2->setColumnWidth(i, widths[i]);
    // The user grid gets stretch 3 and the log grid stretch 2, so the extra height is split 3:2.
    layout->addWidget(DBGrid2, 3);

    auto* logTitle = new QLabel(QStringLiteral("操作记录"), page);
    logTitle->setObjectName(QStringLiteral("lblUserAdminLog"));
    logTitle->setContentsMargins(6, 4, 6, 2);
    layout->addWidget(logTitle);
    qUserAdminLog = new QStandardItemModel(0, 5, this);
    qUserAdminLog->setObjectName(QStringLiteral("qUserAdminLog"));
    qUserAdminLog->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("操作人"), QStringLiteral("操作"),
                                              QStringLiteral("用户"), QStringLiteral("说明")});
    DBGridLog = new QTableView(page);
    DBGridLog->setObjectName(QStringLiteral("DBGridLog"));
    DBGridLog->setAccessibleName(QStringLiteral("操作记录"));
    DBGridLog->setModel(qUserAdminLog);
    DBGridLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridLog->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridLog->verticalHeader()->setDefaultSectionSize(DBGridLog->fontMetrics().height() + 6);
    DBGridLog->verticalHeader()->hide();
    const int logWidths[] = {150, 110, 110, 150, 240};
    for (int i = 0; i < 5; ++i)
        DBGridLog->setColumnWidth(i, logWidths[i]);
    // The buddy lets the title's shortcut or accessibility link lead to the log grid.
    logTitle->setBuddy(DBGridLog);
    layout->addWidget(DBGridLog, 2);

    StatusBar2 = new QStatusBar(page);
    StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
    StatusBar2->setSizeGripEnabled(false);
    for (int w : {80, 50}) {
        auto* panel = new QLabel(StatusBar2);
        panel->setFixedWidth(w);
        StatusBar2->addWidget(panel);
    }
    layout->addWidget(StatusBar2);

    connect(ToolButton10, &QToolButton::clicked, this, [this] { ToolButton10Click(); });
    connect(ToolButton11, &QToolButton::clicked, this, [this] { ToolButton11Click(); });
    connect(ToolButton12, &QToolButton::clicked, this, [this] { ToolButton12Click(); });
    connect(ToolButton13, &QToolButton::clicked, this, [this] { ToolButton13Click(); });
    // A double-click opens the modify form only while the modify button is enabled, that is, while
    // applyRights found the user may administer.
    connect(DBGrid2, &QTableView::doubleClicked, this, [this] {
        if (ToolButton11->isEnabled())
            ToolButton11Click();
    });
}

void TSysSetFrm::buildBackupTab(QWidget* page)
{
    // True only when a connection exists and SqliteFileOf yields a file path. Otherwise the server
    // text from BackupAdmin is shown instead of the automatic-backup note with its folder.
    const bool sqlite = CommDBConn && !DatabaseBackup::SqliteFileOf(*CommDBConn).isEmpty();
    const QString about =
        sqlite ? QStringLiteral("每天第一次启动时和每次恢复之前，程序自动把发票数据库备份到备份文件夹 %1 中，"
                                "只保留最新的若干份。")
                     .arg(QDir::toNativeSeparators(DatabaseBackup::BackupFolder()))
               : QString::fromUtf8(BackupAdmin::ServerBackupText);
    // The geometry given to the helper is replaced right away with a 66-pixel-high box, so the
    // wrapped text fits on several lines.
    QLabel* info = label(page, about, 20, 20, 750, "lbBackupInfo");
    info->setWordWrap(true);
    info->setGeometry(20, 16, 750, 66);
    label(page, QStringLiteral("保留最新的备份份数"), 20, 96, 160, "lbKeepCount");
    spnKeepCount = Named(new QSpinBox(page), QStringLiteral("spnKeepCount"));
    spnKeepCount->setAccessibleName(QStringLiteral("保留最新的备份份数"));
    // The lowest allowed value is 1. A stored count outside 1..MaxKeep is clamped by QSpinBox when
    // setValue runs.
    spnKeepCount->setRange(1, DatabaseBackup::MaxKeep);
    spnKeepCount->setGeometry(190, 96, 80, 22);
    spnKeepCount->setValue(DatabaseBackup::KeepCount(SettingsFilePath()));
    btnKeepSave = button(page, "btnKeepSave", QStringLiteral("保存份数"), 280, 94, 100);
    btnBackup = button(page, "btnBackup", QStringLiteral("备份数据库…"), 20, 140, 140);
    btnRestore = button(page, "btnRestore", QStringLiteral("恢复数据库…"), 180, 140, 140);

    connect(btnKeepSave, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnKeepSaveClick(); }); });
    connect(btnBackup, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnBackupClick(); }); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnRestoreClick(); }); });
}

void TSysSetFrm::FormCreate()
{
    // Items are added before the stored program is selected, so ProgramIndex has entries to point
    // at.
    combsofttype->addItems(SysSetLogic::ProgramNames());
    // The users and the log are read before the rights are applied to the controls.
    RunHandler(this, [this] {
        reopenUsers();
        applyRights();
        reopenLog();
    });
    HookEditKeys();

    edtGouFsh->setText(BuyerInfo.GouFsh);
    edtGouFMc->setText(BuyerInfo.GouFMc);
    edtGouFEmail->setText(BuyerInfo.GouFEmail);
    edtGouFPOP3->setText(BuyerInfo.GouFPOP3);
    edtGouFPop3Port->setText(BuyerInfo.GouFPop3Port);
    edtGouFSMTP->setText(BuyerInfo.GouFSMTP);
    edtGouFSMTPPort->setText(BuyerInfo.GouFSMTPPort);
    edtGouFMailUser->setText(BuyerInfo.GouFMailUser);
    edtGouFMailPsd->setText(BuyerInfo.GouFMailPsd);

    {
        // Adding items to an empty combo already makes entry 0 current. If ProgramIndex also gives
        // 0, no signal would fire, so signals are blocked and combsofttypeSelect is called once
        // explicitly below in every case.
        const QSignalBlocker block(combsofttype);
        combsofttype->setCurrentIndex(SysSetLogic::ProgramIndex(BuyerInfo.RenZhen));
    }
    combsofttypeSelect();

    edtsoftexe->setText(BuyerInfo.RenZhenSoft);
    edtsoftdb->setText(BuyerInfo.RenZhenDb);
    // The password edit is filled from SysSetLogic rather than from BuyerInfo.
    edtCertDbPsd->setText(SysSetLogic::ShownCertDbPassword());
    // The dialog always opens on the basic tab, whatever tab was last shown.
    PageControl1->setCurrentWidget(TabSheet1);
}

void TSysSetFrm::HookEditKeys()
{
    EditKeys::Hook(this);
}

void TSysSetFrm::combsofttypeSelect()
{
    // With no current entry (index -1) an empty name is passed to both hint lookups.
    const QString name = combsofttype->currentIndex() < 0 ? QString() : combsofttype->currentText();
    const QString program = SysSetLogic::ProgramHint(name);
    Label6->setText(program);
    Label6->setVisible(!program.isEmpty());
    const QString database = SysSetLogic::DatabaseHint(name);
    Label13->setText(database);
    Label13->setVisible(!database.isEmpty());
}

void TSysSetFrm::edtGouFEmailExit()
{
    const QString text = edtGouFEmail->text();
    // An empty address is accepted. Only a non-empty one must pass CheckEmail.
    if (text.isEmpty() || CheckEmail(text))
        return;
    MsgBox(this, QStringLiteral("Email地址输入错误，请检查！"), mbInformation);
    // This runs queued, after focus has reached the next control, so setFocus pulls it back into
    // the address box.
    edtGouFEmail->setFocus();
}

void TSysSetFrm::BitBtn6Click()
{
    const QString file = DialogService::instance().getOpenFileName(this, QStringLiteral("打开"), QString(),
                                                                   QStringLiteral("Exe files (*.exe);;All files (*)"));
    if (!file.isEmpty())
        edtsoftexe->setText(file);
}

void TSysSetFrm::BitBtn3Click()
{
    const QString file = DialogService::instance().getOpenFileName(this, QStringLiteral("打开"), QString(),
                                                                   QStringLiteral("All files (*)"));
    if (!file.isEmpty())
        edtsoftdb->setText(file);
}

void TSysSetFrm::BitBtn2Click()
{
    // A fresh TBuyerInfo holds only what is typed now. It is passed to SaveSettings together with
    // the certification password.
    TBuyerInfo typed;
    typed.GouFsh = edtGouFsh->text();
    typed.GouFMc = edtGouFMc->text();
    typed.GouFEmail = edtGouFEmail->text();
    typed.GouFPOP3 = edtGouFPOP3->text();
    typed.GouFPop3Port = edtGouFPop3Port->text();
    typed.GouFSMTP = edtGouFSMTP->text();
    typed.GouFSMTPPort = edtGouFSMTPPort->text();
    typed.GouFMailUser = edtGouFMailUser->text();
    typed.GouFMailPsd = edtGouFMailPsd->text();
    typed.RenZhenSoft = edtsoftexe->text();
    typed.RenZhenDb = edtsoftdb->text();
    QString certDbPassword = edtCertDbPsd->text();
    // Asked at the save: the role may have been taken away meanwhile.
    if (!UserRoles::IsAdministrator(CurUserId))
        SysSetLogic::KeepAdministratorsSettings(&typed, &certDbPassword);
    QString error;
    QString refusedKey;
    // An empty refusedKey means the file was not written, so an error is shown. Otherwise
    // SaveSettings names the one field it refused: its message is shown as a warning and focus
    // goes to the matching edit.
    if (!SysSetLogic::SaveSettings(typed, certDbPassword, SettingsFilePath(), &error, &refusedKey)) {
        if (refusedKey.isEmpty()) {
            MsgBox(this, QStringLiteral("设置没有保存，原来的设置文件保持不变：") + error, mbError);
            return;
        }
        MsgBox(this, error, mbWarning);
        // Keys are matched exactly. For example, refusedKey "GouFSMTPPort" focuses
        // edtGouFSMTPPort, while a key not listed here moves no focus.
        const std::pair<const char*, QLineEdit*> edits[] = {
            {"GouFSh", edtGouFsh},
            {"GouFMc", edtGouFMc},
            {"GouFEmail", edtGouFEmail},
            {"GouFPop3", edtGouFPOP3},
            {"GouFPop3Port", edtGouFPop3Port},
            {"GouFSMTP", edtGouFSMTP},
            {"GouFSMTPPort", edtGouFSMTPPort},
            {"GouFMailUser", edtGouFMailUser},
            {"GouFMailPsd", edtGouFMailPsd},
            {"RenZhenSoft", edtsoftexe},
            {"RenZhenDB", edtsoftdb},
            {CertDbPasswordKey, edtCertDbPsd},
        };
        for (const auto& [key, edit] : edits)
            if (refusedKey == QLatin1String(key))
                edit->setFocus();
        return;
    }
    MsgBox(this, QStringLiteral("保存成功！"), mbInformation);
}

void TSysSetFrm::btnDataLinkClick()
{
    if (!administratorHere(QStringLiteral("只有管理员可以修改数据库连接！")))
        return;
    // When the change does not go through, the window stays open and DatabaseMoved stays false.
    if (!DataLinkAdmin::ChangeDataLink(this, CurUserId))
        return;
    // The logged-in user is one of the old database: the users shown here
    // and the login are no longer the database's.
    DatabaseMoved = true;
    MsgBox(this, QStringLiteral("已连接到新的数据库。请以新数据库的用户重新登录。"), mbInformation);
    // Closing with Accepted hands control back to the opener, which reads DatabaseMoved.
    done(QDialog::Accepted);
}

void TSysSetFrm::applyRights()
{
    QString why;
    // Two separate tests are made. MayAdminister gates the four user toolbar buttons and explains
    // a refusal in why. IsAdministrator gates the database, backup and certification controls
    // below.
    m_mayAdminister = UserAdmin::MayAdminister(CurUserId, &why);
    for (QToolButton* b : {ToolButton10, ToolButton11, ToolButton12, ToolButton13})
        b->setEnabled(m_mayAdminister);
    const bool administrator = UserRoles::IsAdministrator(CurUserId);
    // The certification program and its database's password serve every
    // user of the program folder: an administrator's settings.
    for (QWidget* w : std::initializer_list<QWidget*>{btnDataLink, btnBackup, btnRestore, btnKeepSave, spnKeepCount,
                                                      edtsoftexe, BitBtn6, edtCertDbPsd})
        if (w)
            w->setEnabled(administrator);

    // Notes collect the refusal reason, what creating the role table did, and an unreadable log.
    // They are joined one per line, and the label is hidden when there are none.
    QStringList notes;
    if (!m_mayAdminister)
        notes << why;
    if (InvoiceDatabase* db = CurrentDatabase()) {
        switch (db->roles().created) {
        case UserRoles::FirstAdministrators::UserAdmin:
            notes << QStringLiteral("角色表已建立：用户 admin 成为管理员，其他用户为操作员。");
            break;
        case UserRoles::FirstAdministrators::EveryUser:
            notes << QStringLiteral("角色表已建立：没有用户 admin，现有的全部用户都成为管理员。");
            break;
        case UserRoles::FirstAdministrators::NotCreatedHere:
            break;
        }
        if (!db->userAdminLog().readable)
            notes << QString::fromUtf8(NoUserAdminLogText);
    }
    lblUsersNote->setText(notes.join(u'\n'));
    lblUsersNote->setVisible(!notes.isEmpty());
}

void TSysSetFrm::reopenLog()
{
    // Rows are cleared first, so an unreadable log or a missing database leaves an empty grid
    // instead of stale entries.
    qUserAdminLog->removeRows(0, qUserAdminLog->rowCount());
    InvoiceDatabase* db = CurrentDatabase();
    if (!db || !db->userAdminLog().readable)
        return;
    for (const UserAdminEntry& e : ReadUserAdminLog(db->connection()))
        qUserAdminLog->appendRow({new QStandardItem(e.time), new QStandardItem(e.userId), new QStandardItem(e.action),
                                  new QStandardItem(e.target), new QStandardItem(e.detail)});
}

bool TSysSetFrm::administratorHere(const QString& refusal)
{
    // Another seat may have taken the role away since the window opened.
    if (UserRoles::IsAdministrator(CurUserId))
        return true;
    MsgBox(this, refusal, mbWarning);
    // Rereading the rights disables the administrator controls now that the role is gone, so the
    // refusal is not repeated on every click.
    applyRights();
    return false;
}

void TSysSetFrm::btnBackupClick()
{
    if (!administratorHere(QStringLiteral("只有管理员可以备份或恢复数据库！")))
        return;
    // Backup and restore themselves run in BackupAdmin; this window only checks the role first.
    BackupAdmin::BackupDatabase(this);
}

void TSysSetFrm::btnRestoreClick()
{
    if (!administratorHere(QStringLiteral("只有管理员可以备份或恢复数据库！")))
        return;
    BackupAdmin::RestoreDatabase(this);
    // The users are those of the restored database now.
    reopenUsers();
}

void TSysSetFrm::btnKeepSaveClick()
{
    if (!administratorHere(QStringLiteral("只有管理员可以备份或恢复数据库！")))
        return;
    QString error;
    // On failure the settings file is left unchanged and the error text is appended to the
    // message.
    if (!DatabaseBackup::SaveKeepCount(SettingsFilePath(), spnKeepCount->value(), &error)) {
        MsgBox(this, QStringLiteral("设置没有保存，原来的设置文件保持不变：") + error, mbError);
        return;
    }
    MsgBox(this, QStringLiteral("保存成功！"), mbInformation);
}

// Rows are rebuilt from ListUsers. The requested row is clamped into range: with 5 users, row 7
// becomes 4 and -1 becomes 0. An empty list sets no current index.
void TSysSetFrm::reopenUsers(int row)
{
    qUserInfo->removeRows(0, qUserInfo->rowCount());
    for (const UserAdmin::UserRow& u : UserAdmin::ListUsers()) {
        QList<QStandardItem*> items{new QStandardItem(u.id), new QStandardItem(u.name),
                                    new QStandardItem(u.description), new QStandardItem(UserRoles::RoleText(u.role))};
        qUserInfo->appendRow(items);
    }
    const int rows = qUserInfo->rowCount();
    if (rows > 0)
        DBGrid2->setCurrentIndex(qUserInfo->index(std::clamp(row, 0, rows - 1), 0));
}

void TSysSetFrm::editUser(bool isAdd)
{
    RunHandler(this, [this, isAdd] {
        // The form lives on the stack for the duration of exec.
        TUserEditFrm form(this);
        form.IsAdd = isAdd;
        // For a change, the old values come from the current grid row. With no current row the
        // form opens with empty old values.
        if (!isAdd) {
            const int row = DBGrid2->currentIndex().row();
            if (row >= 0) {
                form.OldUserId = qUserInfo->item(row, 0)->text();
                form.OldUserName = qUserInfo->item(row, 1)->text();
                form.OldDescription = qUserInfo->item(row, 2)->text();
                form.OldRole = UserRoles::RoleFromText(qUserInfo->item(row, 3)->text());
            }
        }
        // The three rereads below run whatever exec returned, so a cancelled form also refreshes
        // the grids.
        form.exec();
        // A refusal may mean the role was taken away meanwhile.
        reopenUsers();
        applyRights();
        reopenLog();
    });
}

void TSysSetFrm::ToolButton10Click()
{
    editUser(true);
}

void TSysSetFrm::ToolButton11Click()
{
    editUser(false);
}

bool TSysSetFrm::currentUser(const QString& noneText, int* row, QString* id)
{
    if (qUserInfo->rowCount() == 0) {
        MsgBox(this, noneText, mbError);
        return false;
    }
    *row = std::max(DBGrid2->currentIndex().row(), 0);
    *id = qUserInfo->item(*row, 0)->text();
    return true;
}

void TSysSetFrm::ToolButton12Click()
{
    RunHandler(this, [this] {
        int row = 0;
        QString id;
        if (!currentUser(QStringLiteral("请先选择要删除的用户！"), &row, &id))
            return;
        // A clerk is told so before anything is asked, whoever is chosen.
        if (!UserRoles::IsAdministrator(CurUserId)) {
            MsgBox(this, UserAdmin::OutcomeText(UserAdmin::Outcome::NotAdministrator), mbWarning);
            applyRights();
            return;
        }
        // Checked in this order: no other users gives LastUser, otherwise being the last
        // administrator gives LastAdministrator, otherwise Done. Only Done goes on to the
        // confirmation.
        const UserAdmin::Outcome before = !UserAdmin::OtherUsersExist(id)      ? UserAdmin::Outcome::LastUser
                                          : UserAdmin::IsLastAdministrator(id) ? UserAdmin::Outcome::LastAdministrator
                                                                               : UserAdmin::Outcome::Done;
        if (before != UserAdmin::Outcome::Done) {
            MsgBox(this, UserAdmin::OutcomeText(before), mbWarning);
            // Rereading keeps the same row current.
            reopenUsers(row);
            return;
        }
        if (MsgBox(this, QStringLiteral("确定要删除选定的用户吗？"), mbYesNo) != DialogService::Yes)
            return;
        QString error;
        // DeleteUser is given the logged-in user as the actor. Failed carries its own error text;
        // any other result except Done is shown with OutcomeText.
        const UserAdmin::Outcome outcome = UserAdmin::DeleteUser(CurUserId, id, &error);
        if (outcome == UserAdmin::Outcome::Failed)
            MsgBox(this, error, mbError);
        else if (outcome != UserAdmin::Outcome::Done)
            MsgBox(this, UserAdmin::OutcomeText(outcome), mbWarning);
        // Deleting the last row moves the selection up through the clamp: with 3 rows and row 2
        // deleted, row 1 becomes current.
        reopenUsers(row);
        applyRights();
        reopenLog();
    });
}

void TSysSetFrm::ToolButton13Click()
{
    RunHandler(this, [this] {
        int row = 0;
        QString id;
        if (!currentUser(QStringLiteral("请先选择要重置密码的用户！"), &row, &id))
            return;
        // The confirmation names the chosen user id, so the wrong row is not reset by mistake.
        if (MsgBox(this, QStringLiteral("确定要将用户“%1”的密码重置为空吗？").arg(id), mbYesNo) != DialogService::Yes)
            return;
        QString error;
        // The role is not checked here beforehand. A refusal comes back from ResetPassword as an
        // outcome and is shown as a warning.
        const UserAdmin::Outcome outcome = UserAdmin::ResetPassword(CurUserId, id, &error);
        if (outcome == UserAdmin::Outcome::Done)
            MsgBox(this, QStringLiteral("用户“%1”的密码已重置为空，该用户以空密码登录后须立即设置新密码。").arg(id),
                   mbInformation);
        else if (outcome == UserAdmin::Outcome::Failed)
            MsgBox(this, error, mbError);
        else
            MsgBox(this, UserAdmin::OutcomeText(outcome), mbWarning);
        // The same row stays current, and the log gains the reset entry.
        reopenUsers(row);
        applyRights();
        reopenLog();
    });
}

bool TSysSetFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtGouFEmail && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window counts as leaving
        // the box; the check runs once the focus has moved.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost because the window was deactivated or a popup opened is ignored, so switching
        // away does not raise the message. Queuing the call keeps the message box out of the
        // focus-out handling itself.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(
                this, [this] { edtGouFEmailExit(); }, Qt::QueuedConnection);
    }
    // The event is passed on to the base, so the edit still handles its own focus-out.
    return QDialog::eventFilter(watched, event);
}
