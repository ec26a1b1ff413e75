#include "session/loginwindow.h"

#include <QTabBar>

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QUrl>

#include "common/ini.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/ui/picture.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/ptlogin.h"
#include "ui_loginwindow.h"

namespace Session {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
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
    // The login itself comes with the login request; until then the button runs the check.
    connect(ui->按钮登录, &QPushButton::clicked, this, [this] { CheckAccount(); });
    ui->图片框1->installEventFilter(this);

    OnLoginWindowCreated();
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::setLoginHandler(std::function<void()> handler)
{
    m_loginHandler = std::move(handler);
}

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
    ui->超文本浏览框1->setUrl(QUrl(toQString(logout_url(g_session_qq))));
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

void LoginWindow::OnLoginClick()
{
    if (m_loginHandler)
        m_loginHandler();
}

} // namespace Session
