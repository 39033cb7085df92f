#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class QWidget;

// "系统信息设置": the company profile, the mailbox of the receiving
// program and the certification program's paths (tab "基本信息设置"), and
// the users (tab "使用者信息"). Filled afresh from BuyerInfo when created.
class TSysSetFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSysSetFrm(QWidget* owner);

    // Set when "数据库连接…" moved the program to another database: the
    // logged-in user belongs to the old one, and the window has closed.
    // Read by the opener after the window closes.
    bool DatabaseMoved = false;

    void FormCreate();
    void HookEditKeys();
    void combsofttypeSelect();
    void edtGouFEmailExit();
    void BitBtn6Click();       // "指定" the program
    void BitBtn3Click();       // "指定" the database
    void BitBtn2Click();       // "保存"
    void btnDataLinkClick();   // "数据库连接…": the data link editor, then the new connection
    void ToolButton10Click();  // add a user
    void ToolButton11Click();  // modify the current user
    void ToolButton12Click();  // delete the current user
    void ToolButton13Click();  // reset the current user's password
    void btnBackupClick();     // "备份数据库…"
    void btnRestoreClick();    // "恢复数据库…"
    void btnKeepSaveClick();   // saves how many automatic backups are kept

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True for an administrator; otherwise says refusal and turns the
    // administrators' controls off.
    bool administratorHere(const QString& refusal);
    void buildBasicTab(QWidget* page);
    void buildUsersTab(QWidget* page);
    void buildBackupTab(QWidget* page);
    // Reads the users again; the current row becomes `row` (clamped).
    void reopenUsers(int row = 0);
    // What the logged-in user may do here: the administrator's controls
    // enabled or not, and the users tab's note saying why and what the
    // role table's creation did.
    void applyRights();
    void reopenLog();
    void editUser(bool isAdd);
    // The grid's current row (the first when none is current) and its user
    // id; false, after noneText in an error box, when the grid is empty.
    bool currentUser(const QString& noneText, int* row, QString* id);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;  // the database's backups
    QLineEdit* edtGouFsh = nullptr;
    QLineEdit* edtGouFMc = nullptr;
    QLineEdit* edtGouFEmail = nullptr;
    QLineEdit* edtGouFPOP3 = nullptr;
    QLineEdit* edtGouFPop3Port = nullptr;
    QLineEdit* edtGouFSMTP = nullptr;
    QLineEdit* edtGouFSMTPPort = nullptr;
    QLineEdit* edtGouFMailUser = nullptr;
    QLineEdit* edtGouFMailPsd = nullptr;
    QLineEdit* edtsoftexe = nullptr;
    QLineEdit* edtsoftdb = nullptr;
    QLineEdit* edtCertDbPsd = nullptr;  // certification database password, "" : the default
    QComboBox* combsofttype = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label13 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* btnDataLink = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QToolButton* ToolButton10 = nullptr;
    QToolButton* ToolButton11 = nullptr;
    QToolButton* ToolButton12 = nullptr;
    QToolButton* ToolButton13 = nullptr;
    QTableView* DBGrid2 = nullptr;
    QStandardItemModel* qUserInfo = nullptr;
    QLabel* lblUsersNote = nullptr;
    QTableView* DBGridLog = nullptr;  // "操作记录"
    QStandardItemModel* qUserAdminLog = nullptr;
    bool m_mayAdminister = false;
    QStatusBar* StatusBar2 = nullptr;
    QSpinBox* spnKeepCount = nullptr;
    QPushButton* btnKeepSave = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnRestore = nullptr;
};
