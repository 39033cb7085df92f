#pragma once

#include <QMainWindow>
#include <QString>

class QLabel;
class QStatusBar;
class TWhiteCircleButton;

// The main window "发票认证接口软件_Korvane ": the company, web and hotline
// labels, four buttons leading to the settings, the companion receiving
// program, the certification and the maintenance windows, and the status
// bar naming the logged-in user.
class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Loads the settings, creates the shared queries on the data module's
    // connection and runs the login. False when the user chose to
    // exit: the program ends without showing the window.
    bool FormCreate();
    void LoadSettings();
    // The login window until a user logs in (true, the status bar names
    // the user) or the user exits (false).
    bool RunLogin();
    // After the settings window moved the program to another database:
    // every window but this one closes and the login asks for a user of
    // the new database; when the user exits instead, this window closes
    // too, which ends the program. False then.
    bool LoginAgain();

    // The windows ShowChildForm opens, by the number of their button.
    enum ChildForm { SettingsForm = 1, CheckForm = 3, QueryForm = 4 };
    // Opens a new instance of a ChildForm, owned by this window and kept
    // until the program ends.
    void ShowChildForm(int number);

    void WhiteCircleButton2Click();
    void HelpButtonClick();
    void lbWebMouseEnter();
    void lbWebMouseLeave();
    void lbWebDblClick();

    QString statusPanelText(int panel) const;
    // A line over the status bar's panels (a skipped backup), kept until
    // the program ends: the clerk must not miss it.
    void ShowStatusLine(const QString& line);
    QString statusLine() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Image1 = nullptr;  // background
    QLabel* logImage = nullptr;
    QLabel* lbCompany = nullptr;
    QLabel* lbWeb = nullptr;
    QLabel* lbHotLine = nullptr;
    TWhiteCircleButton* WhiteCircleButton1 = nullptr;
    TWhiteCircleButton* WhiteCircleButton2 = nullptr;
    TWhiteCircleButton* WhiteCircleButton3 = nullptr;
    TWhiteCircleButton* WhiteCircleButton4 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* m_panels[2] = {nullptr, nullptr};
};
