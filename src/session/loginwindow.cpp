#include "session/loginwindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QUrl>

#include "common/ini.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/textutil.h"
#include "common/threads.h"
#include "common/ui/messagebox.h"
#include "common/ui/picture.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/ptlogin.h"
#include "session/session.h"
#include "ui_loginwindow.h"

namespace Session {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void LoadMainWindow(QWidget *loginWindow)
{
    MainWindow::Load(loginWindow);
}

} // namespace

LoginWindow::LoginWindow(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LoginWindow>())
{
    ui->setupUi(this);
    move(50, 50);
    // The page layouts count from the top of the tab control, tab bar included; Qt starts a page below
    // its bar, so the pages' controls move up by the bar's height to keep their places.
    const int bar = ui->选择夹1->tabBar()->sizeHint().height();
    for (int i = 0; i < ui->选择夹1->count(); ++i) {
        for (QWidget *child : ui->选择夹1->widget(i)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->move(child->x(), child->y() - bar);
    }
    Common::set_tag_text(ui->标签3, key_setting(KeySetting::PasswordLabel));

    connect(ui->组合框账号, &QComboBox::activated, this, [this] { OnAccountSelected(); });
    connect(ui->选择框1, &QCheckBox::clicked, this, [this] { OnQzoneServerCheckClick(); });
    connect(ui->选择框2, &QCheckBox::clicked, this, [this] { OnAlumniServerCheckClick(); });
    connect(ui->按钮登录, &QPushButton::clicked, this, [this] { OnLoginClick(); });
    ui->图片框1->installEventFilter(this);

    OnLoginWindowCreated();
}

LoginWindow::~LoginWindow() = default;

bool LoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Presses reach the filter even while the picture is disabled during a check.
    if (watched == ui->图片框1 && event->type() == QEvent::MouseButtonPress && ui->图片框1->isEnabled()
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        OnCaptchaPictureClick();
    return QWidget::eventFilter(watched, event);
}

void LoginWindow::OnLoginWindowCreated()
{
    g_key_text1 = Common::to_text(Common::random_int(0, 9)) + key_setting(KeySetting::Letters);
    g_key_text2 = key_setting(KeySetting::Text2Head) + key_setting(KeySetting::Text2Second)
        + ui->标签1->text().toStdString() + g_key_text1;
    g_key_piece = key_setting(KeySetting::KeyPiece);

    Common::random_seed(123);
    OnAlumniServerCheckClick();
    g_ini_path = Common::program_folder() + "/train_config.ini";

    // The version check and the maker's page join here once they are built.

    ui->按钮登录->setGeometry(42, 89, 216, 96);
    ui->超文本浏览框1->setUrl(QUrl(toQString(logout_url(g_session.qq))));
    FillAccountList();
}

void LoginWindow::FillAccountList()
{
    ui->组合框账号->clear();
    for (const std::string &name : Common::ini_section_names(g_ini_path)) {
        // Accounts are QQ numbers; "配置" and other names read as 0.
        if (Common::to_double(name) - 123 > 1e-7)
            ui->组合框账号->addItem(toQString(name));
    }
    // Adding items shows none of them: the account box stays as empty as it was cleared.
    ui->组合框账号->setCurrentIndex(-1);
}

void LoginWindow::OnAccountSelected()
{
    ui->编辑框密码->setText(toQString(kSavedPasswordPlaceholder));
    const std::string shownFor = Common::tag_text(ui->图片框1);
    if (!shownFor.empty() && shownFor != ui->组合框账号->currentText().toStdString())
        CheckAccount();
}

void LoginWindow::OnQzoneServerCheckClick()
{
    if (!ui->选择框1->isChecked() && !ui->选择框2->isChecked())
        ui->选择框2->setChecked(true);
}

void LoginWindow::OnAlumniServerCheckClick()
{
    if (!ui->选择框1->isChecked() && !ui->选择框2->isChecked())
        ui->选择框1->setChecked(true);
}

void LoginWindow::OnCaptchaPictureClick()
{
    CheckAccount();
}

void LoginWindow::CheckAccount()
{
    // The requests keep handling window events: the window may be gone when they return.
    const QPointer<LoginWindow> alive(this);
    ui->按钮登录->setEnabled(false);
    ui->图片框1->setEnabled(false);
    const std::string code = PtloginCheck(ui->组合框账号->currentText().toStdString(), ui->图片框1);
    if (!alive)
        return;
    ui->编辑框3->setText(toQString(code));
    if (code_allows_instant_login(code)) {
        ui->按钮登录->setGeometry(42, 89, 216, 96);
        OnLoginClick();
        if (!alive)
            return;
    }
    ui->按钮登录->setEnabled(true);
    ui->图片框1->setEnabled(true);
}

std::string LoginWindow::PtloginCheck(const std::string &qq, QLabel *picture)
{
    const QPointer<QLabel> target(picture);
    const AccountCheck check = request_account_check(qq);
    if (!target)
        return check.code;
    const QImage image = check.imageRequested ? Common::decode_jpeg(check.image) : QImage();
    if (image.isNull())
        target->clear();
    else
        target->setPixmap(QPixmap::fromImage(image));
    Common::set_tag_text(target, qq);
    return check.code;
}

std::string LoginWindow::passwordKey() const
{
    return key_setting(KeySetting::PasswordHead) + Common::tag_text(ui->标签3) + key_setting(KeySetting::PasswordTail);
}

void LoginWindow::OnLoginClick()
{
    // The check, the login and the game entry keep handling window events: the window may be gone.
    const QPointer<LoginWindow> alive(this);
    if (ui->编辑框密码->text().isEmpty()) {
        Common::message_box("请填写完整信息!");
        return;
    }
    if (ui->按钮登录->y() == 89) {
        // As in every check, a second click or a press on the picture must not start another one.
        ui->按钮登录->setEnabled(false);
        ui->图片框1->setEnabled(false);
        const std::string code = PtloginCheck(ui->组合框账号->currentText().toStdString(), ui->图片框1);
        if (!alive)
            return;
        ui->编辑框3->setText(toQString(code));
        ui->按钮登录->setEnabled(true);
        ui->图片框1->setEnabled(true);
    }
    if (ui->编辑框3->text().isEmpty()) {
        const QRect place = ui->按钮登录->geometry();
        ui->按钮登录->setGeometry(place.x(), 143, place.width(), 40);
        ui->编辑框3->setFocus();
        return;
    }

    ui->按钮登录->setEnabled(false);
    ui->按钮登录->setText(QString::fromUtf8("登录中..."));
    // A closing main window will be waited for here once the main window exists.

    // The account is read once: the box stays editable while the request runs.
    const std::string qq = ui->组合框账号->currentText().toStdString();
    std::string password;
    if (ui->编辑框密码->text() == toQString(kSavedPasswordPlaceholder))
        password = Common::DecipherText(Common::ini_read(g_ini_path, qq, "Pass"), passwordKey(), true);
    else
        password = ui->编辑框密码->text().toStdString();

    if (password.empty()) {
        ui->编辑框密码->clear();
        Common::message_box("请输入密码!");
    } else {
        std::string gtk;
        const bool loggedIn = PtloginLogin(qq, password, ui->编辑框3->text().toStdString(), gtk);
        if (!alive)
            return;
        if (loggedIn) {
            FinishLogin(qq, password, gtk);
            return;
        }
        ui->编辑框密码->setText(toQString(kSavedPasswordPlaceholder));
        CheckAccount();
        if (!alive)
            return;
    }
    ui->按钮登录->setText(QString::fromUtf8("登录"));
    ui->按钮登录->setEnabled(true);
}

void LoginWindow::FinishLogin(const std::string &qq, const std::string &password, const std::string &gtk)
{
    hide();
    Common::ini_write(g_ini_path, qq, "Pass", Common::EncipherText(password, passwordKey(), true));
    const bool qzone = ui->选择框1->isChecked();
    const bool alumni = ui->选择框2->isChecked();
    {
        std::lock_guard lock(session_mutex());
        g_session.g_tk = gtk;
        g_session.qq = qq;
        if (alumni)
            g_session.server_base = Common::server_base(Common::Role::Game1);
        if (qzone)
            g_session.server_base = Common::server_base(Common::Role::Game2);
    }
    Common::ini_write(g_ini_path, qq, "进行线路", ui->选择框3->isChecked() ? "1" : "0");

    const QPointer<LoginWindow> alive(this);
    LoadMainWindow(this);
    if (qzone && alumni)
        Common::ini_write(g_ini_path, qq, "空间校友", "1");
    Common::KillThread(g_version_thread);
    if (alive)
        deleteLater();
}

} // namespace Session
