#include "app/MainFrmU.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

#include "app/HelpPages.h"
#include "app/LonginFrmU.h"
#include "app/MainFrmArt.h"
#include "app/MainFrmLogic.h"
#include "app/NewDatabaseU.h"
#include "app/Settings.h"
#include "app/SysSetU.h"
#include "browse/InvoiceSearchU.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "controls/WhiteCircleButton.h"
#include "maintain/InvoiceQueryU.h"
#include "platform/desktop/ShellServices.h"
#include "platform/widgets/WindowKit.h"

// The pictures live in the application library: make sure they are linked in.
static void initButtonPictures()
{
    Q_INIT_RESOURCE(MainButtonGlyphs);
}

namespace {

const QSize ClientSize(589, 303);

// The background picture under everything else.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_pix.size() != size())
            m_pix = MainFrmArt::background(size());
        QPainter(this).drawPixmap(0, 0, m_pix);
    }

private:
    QPixmap m_pix;
};

QLabel* textLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    QLabel* l = PlacedLabel(parent, QString::fromLatin1(name), QString(), geometry);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// A picture of the buttons, an uncompressed BMP in the resources: read as
// such, it is copied rather than decoded, and no image format plugin is
// asked first whether it recognises the data (which loads them all, and
// the libraries they need, into a program that is starting).
QImage glyphPicture(const char* picture)
{
    QImageReader reader(QStringLiteral(":/glyphs/") + QLatin1String(picture), QByteArrayLiteral("bmp"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The four large buttons: flat, the picture above the caption, the
// background showing through the picture's white.
TWhiteCircleButton* mainButton(QWidget* parent, const char* name, const QString& caption, const char* picture, int x)
{
    auto* b = new TWhiteCircleButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetCaption(caption);
    b->setGeometry(x, 108, 137, 97);
    b->SetFlat(true);
    b->SetLayout(blGlyphTop);
    b->SetTransparent(true);
    b->SetGlyph(glyphPicture(picture));
    b->SetNumGlyphs(1);
    QFont f(QStringLiteral("新宋体"));
    f.setPixelSize(15);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, Qt::blue);
    b->setPalette(pal);
    b->setCursor(Qt::PointingHandCursor);
    b->Loaded();
    return b;
}

QPixmap loadLogo(const QString& path)
{
    // An .ico holds several sizes: take the one closest to 32 from above.
    QImageReader reader(path);
    QImage best;
    do {
        QImage img = reader.read();
        if (img.isNull())
            break;
        const bool better = best.isNull() || (img.width() >= 32 && (best.width() < 32 || img.width() < best.width()))
                            || (best.width() < 32 && img.width() > best.width());
        if (better)
            best = img;
    } while (reader.jumpToNextImage());
    if (best.isNull())
        return {};
    return QPixmap::fromImage(best.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent)
{
    initButtonPictures();
    // The window brings the visual styles with it, for every button of the program.
    ButtonStyleEngine::SetVisualStyles(true);
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QString::fromUtf8(MainFrmLogic::MainFrmCaption));
    SetFixedSizeWindow(this, Qt::Window, ClientSize, Qt::WindowContextHelpButtonHint);

    Image1 = new Backdrop(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    setCentralWidget(Image1);

    logImage = new QLabel(Image1);
    logImage->setObjectName(QStringLiteral("logImage"));
    logImage->setGeometry(20, 18, 48, 48);
    logImage->setAlignment(Qt::AlignCenter);
    logImage->setPixmap(MainFrmArt::logo(44));
    // Pictures are named for screen readers, which otherwise call them
    // only "graphic".
    logImage->setAccessibleName(QStringLiteral("标志"));

    lbCompany = textLabel(Image1, "lbCompany", QRect(78, 16, 490, 26));
    QFont big = lbCompany->font();
    big.setPointSize(15);
    big.setBold(true);
    lbCompany->setFont(big);
    QPalette white = lbCompany->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lbCompany->setPalette(white);

    auto* title = new QLabel(QStringLiteral("发票认证接口软件"), Image1);
    title->setObjectName(QStringLiteral("lbTitle"));
    title->setGeometry(78, 44, 490, 24);
    title->setPalette(white);

    // The arrows lie under the buttons, in the white between their pictures.
    for (int i = 0; i < 3; ++i) {
        auto* arrow = new QLabel(Image1);
        arrow->setObjectName(QStringLiteral("imgArrow%1").arg(i + 1));
        arrow->setGeometry(132 + i * 144, 128, 28, 28);
        arrow->setPixmap(MainFrmArt::arrow(QSize(28, 28)));
        arrow->setAccessibleName(QStringLiteral("箭头"));
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Alt+S stands in two captions: the first of the two buttons takes it.
    WhiteCircleButton1 = mainButton(Image1, "WhiteCircleButton1", QStringLiteral("系统设置(&S)"), "settings.bmp", 6);
    WhiteCircleButton2 = mainButton(Image1, "WhiteCircleButton2", QStringLiteral("发票接收(&G)"), "receive.bmp", 150);
    WhiteCircleButton3 = mainButton(Image1, "WhiteCircleButton3", QStringLiteral("发票认证(&S)"), "certify.bmp", 294);
    WhiteCircleButton4 = mainButton(Image1, "WhiteCircleButton4", QStringLiteral("发票维护(&Q)"), "maintain.bmp", 438);

    lbWeb = textLabel(Image1, "lbWeb", QRect(22, 226, 280, 22));
    lbHotLine = textLabel(Image1, "lbHotLine", QRect(318, 226, 250, 22));
    lbHotLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {lbCompany, lbWeb, lbHotLine})
        l->installEventFilter(this);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    const int widths[2] = {650, 50};
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        m_panels[i]->setFixedWidth(widths[i]);
        StatusBar1->addWidget(m_panels[i]);
    }
    setStatusBar(StatusBar1);

    connect(WhiteCircleButton1, &TWhiteCircleButton::clicked, this, [this] { ShowChildForm(SettingsForm); });
    connect(WhiteCircleButton2, &TWhiteCircleButton::clicked, this,
            [this] { RunHandler(this, [this] { WhiteCircleButton2Click(); }); });
    connect(WhiteCircleButton3, &TWhiteCircleButton::clicked, this, [this] { ShowChildForm(CheckForm); });
    connect(WhiteCircleButton4, &TWhiteCircleButton::clicked, this, [this] { ShowChildForm(QueryForm); });

    // The title bar's help button asks the application for what's-this
    // mode; the window opens the help file instead. Most window managers
    // show no such button: F1 opens the help file as well.
    qApp->installEventFilter(this);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { HelpButtonClick(); });
    // Every other window's F1 opens the manual's page about it.
    new HelpPages::HelpKey(this);
    TInvoiceSearchFrm::AddShortcut(this);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(ClientSize.width() / 2, ClientSize.height() / 2));
    }
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::LoadSettings()
{
    const MainWindowTexts texts = LoadSettingsFile();
    lbWeb->setText(texts.website);
    lbCompany->setText(texts.companyName);
    lbHotLine->setText(texts.hotLine);
    if (!texts.iconPath.isEmpty()) {
        const QPixmap pix = loadLogo(texts.iconPath);
        if (!pix.isNull())
            logImage->setPixmap(pix);
    }
}

bool TMainFrm::FormCreate()
{
    // The start-up's order: the data module has opened CommDBConn, the
    // settings come first, then the shared queries on that connection,
    // then the login that already reads through them.
    LoadSettings();
    InitSharedQueries();
    return RunLogin();
}

bool TMainFrm::RunLogin()
{
    auto* login = new TLoginFrm(this);
    int result = 0;
    for (;;) {
        if (result == TLoginFrm::LoggedIn) {
            delete login;
            m_panels[0]->setText(MainFrmLogic::LoginStatusText(CurUserId, CurUserName));
            TNewDatabaseFrm::AskAfterLogin(this);
            return true;
        }
        if (result == TLoginFrm::Exit) {
            delete login;
            return false;
        }
        result = login->exec();
    }
}

void TMainFrm::ShowChildForm(int number)
{
    RunHandler(this, [this, number] {
        QDialog* form = nullptr;
        switch (number) {
        case SettingsForm:
            form = new TSysSetFrm(this);
            break;
        case CheckForm:
            form = new TInvoiceCheckfrm(this);
            break;
        case QueryForm:
            form = new TInvoiceQueryfrm(this);
            break;
        default:
            return;
        }
        // Not freed on close: it stays, hidden, until the program ends.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->exec();
        if (auto* settings = qobject_cast<TSysSetFrm*>(form); settings && settings->DatabaseMoved)
            LoginAgain();
    });
}

bool TMainFrm::LoginAgain()
{
    // Nothing of the old database stays open before a user of the new
    // one has logged in.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->close();
    CurUserId.clear();
    CurUserName.clear();
    m_panels[0]->clear();
    if (RunLogin())
        return true;
    close();
    return false;
}

void TMainFrm::WhiteCircleButton2Click()
{
    MainFrmLogic::BringUpReceiver(this);
}

void TMainFrm::HelpButtonClick()
{
    MainFrmLogic::OpenHelp(this);
}

void TMainFrm::lbWebMouseEnter()
{
    QFont f = lbWeb->font();
    f.setUnderline(true);
    lbWeb->setFont(f);
    QPalette pal = lbWeb->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    lbWeb->setPalette(pal);
}

void TMainFrm::lbWebMouseLeave()
{
    QFont f = lbWeb->font();
    f.setUnderline(false);
    lbWeb->setFont(f);
}

void TMainFrm::lbWebDblClick()
{
    ShellServices::instance().openDocument(lbWeb->text(), this);
}

QString TMainFrm::statusPanelText(int panel) const
{
    return panel >= 0 && panel < 2 ? m_panels[panel]->text() : QString();
}

void TMainFrm::ShowStatusLine(const QString& line)
{
    StatusBar1->showMessage(line);
    StatusBar1->setToolTip(line);
}

QString TMainFrm::statusLine() const
{
    return StatusBar1->currentMessage();
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnterWhatsThisMode && watched == qApp) {
        HelpButtonClick();
        return true;  // never enter context-help mode
    }
    if (watched == lbWeb || watched == lbCompany || watched == lbHotLine) {
        switch (event->type()) {
        case QEvent::Enter:
            lbWebMouseEnter();
            break;
        case QEvent::Leave:
            lbWebMouseLeave();
            break;
        case QEvent::MouseButtonDblClick:
            RunHandler(this, [this] { lbWebDblClick(); });
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
