#include "session/loginwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include "common/cookies.h"
#include "common/http.h"
#include "common/ini.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/threads.h"
#include "common/ui/controls.h"
#include "common/ui/cookiebridge.h"
#include "common/ui/messagebox.h"
#include "common/ui/openurl.h"
#include "common/ui/webguard.h"
#include "common/ui/picture.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/guicall.h"
#include "session/loginhash.h"
#include "session/mainwindow.h"
#include "session/ptlogin.h"
#include "session/quicklogin.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/version.h"
#include "ui_loginwindow.h"

namespace Session {

namespace {

using Common::qstr;

void LoadMainWindow(QWidget *loginWindow)
{
    MainWindow::Load(loginWindow);
}

// Without a verification image the login button grows over the unused code box and picture.
constexpr QRect kButtonOverImage(42, 89, 216, 96);

// The path of the maker's page shown in the hidden browser, enciphered under the alphabet that
// ShowMakerPage joins; the host is the maker's site setting.
constexpr std::string_view kMakerPagePath = "rVm / rV4dndg g HmT wVwdv  d";

// The version check's thread: it asks the maker's page and hands any notice to the GUI thread, where
// the window may be gone by then.
int CheckVersionEntry(const QPointer<LoginWindow> &window)
{
    const VersionVerdict verdict = CheckVersion();
    if (Common::stop_requested() || !verdict.announce)
        return 0;
    post_to_gui_thread([window, notice = verdict.notice] {
        if (window)
            window->ShowUpdateNotice(notice);
    });
    return 0;
}

} // namespace

LoginWindow::LoginWindow(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LoginWindow>())
{
    ui->setupUi(this);
    Common::guard_web_views(this);
    move(50, 50);
    Common::fix_window_size(this, size());
    Common::set_dialog_owner(this);
    // The maker's page lies below the window's edge, which its top row would still touch; it is never
    // meant to be seen.
    ui->超文本浏览框2->hide();
    // The update notice lies under the tab control until a newer version is announced; Qt's tab pane
    // does not cover the buttons' lower edges, so they stay hidden until then.
    ui->标签_up->hide();
    ui->按钮_更新->hide();
    ui->按钮_取消->hide();
    // The page layouts count from the top of the tab control, tab bar included; Qt starts a page below
    // its bar, so the pages' controls move up by the bar's height to keep their places.
    const int bar = ui->选择夹1->tabBar()->sizeHint().height();
    for (int i = 0; i < ui->选择夹1->count(); ++i) {
        for (QWidget *child : ui->选择夹1->widget(i)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->move(child->x(), child->y() - bar);
    }
    Common::set_tag_text(ui->标签3, key_setting(KeySetting::PasswordLabel));

    // Only the list and the arrow keys choose an account. Typing is no pick: the box inserts nothing,
    // and Qt's choice of a saved account matching the typed text (on Enter or on leaving the box) is
    // ignored, as it would put the placeholder over a typed password.
    ui->组合框账号->setCompleter(nullptr);
    // The box takes the keys and the focus and hands them on to its line edit.
    ui->组合框账号->installEventFilter(this);
    ui->组合框账号->lineEdit()->installEventFilter(this);
    // Each handler is a piece of the session's work that the login begins: the main window's start-up
    // runs inside the click that signs in.
    using Common::session_handler;
    connect(ui->组合框账号, &QComboBox::activated, this, session_handler([this] {
        if (!m_accountTyped)
            OnAccountSelected();
    }));
    connect(ui->选择框1, &QCheckBox::clicked, this, session_handler([this] { OnQzoneServerCheckClick(); }));
    connect(ui->选择框2, &QCheckBox::clicked, this, session_handler([this] { OnAlumniServerCheckClick(); }));
    connect(ui->按钮登录, &QPushButton::clicked, this, session_handler([this] { OnLoginClick(); }));
    // Enter in the password or the code box is a click of 登录 (and does nothing while it is disabled).
    connect(ui->编辑框密码, &QLineEdit::returnPressed, ui->按钮登录, &QPushButton::click);
    connect(ui->编辑框3, &QLineEdit::returnPressed, ui->按钮登录, &QPushButton::click);
    // While 登录 covers the code box, Tab must not stop in it.
    ui->按钮登录->installEventFilter(this);
    connect(ui->按钮_更新, &QPushButton::clicked, this, session_handler([this] { OnUpdateClick(); }));
    connect(ui->按钮_取消, &QPushButton::clicked, this, session_handler([this] { OnUpdateCancelClick(); }));
    connect(ui->超文本浏览框1, &QWebEngineView::loadFinished, this,
        session_handler([this](bool) { OnLoginBrowserNavigated(); }));
    connect(ui->超文本浏览框1, &QWebEngineView::loadProgress, this,
        session_handler([this](int percent) { OnLoginBrowserProgress(percent); }));
    // The notice is plain text, whatever the version page sends.
    ui->标签_up->setTextFormat(Qt::PlainText);
    ui->图片框1->installEventFilter(this);

    OnLoginWindowCreated();
    ui->组合框账号->setFocus();
}

LoginWindow::~LoginWindow() = default;

bool LoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui->组合框账号 || watched == ui->组合框账号->lineEdit()) && !m_accountTyped) {
        const auto key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event)->key() : 0;
        bool left = false;
        if (event->type() == QEvent::FocusOut) {
            // The box's own list opening and taking the focus is the start of a pick, not the user
            // leaving the box.
            const QWidget *list = ui->组合框账号->view()->window();
            const QWidget *to = QApplication::focusWidget();
            left = static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason
                && !(to && (to == list || list->isAncestorOf(to)));
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || left) {
            // Qt's choice follows within this event's handling; the flag goes once it is over.
            m_accountTyped = true;
            QTimer::singleShot(0, this, [this] { m_accountTyped = false; });
        }
    }
    if (watched == ui->按钮登录 && event->type() == QEvent::Move)
        ui->编辑框3->setFocusPolicy(ui->按钮登录->y() == kButtonOverImage.y() ? Qt::NoFocus : Qt::StrongFocus);
    // Presses reach the filter even while the picture is disabled during a check.
    if (watched == ui->图片框1 && event->type() == QEvent::MouseButtonPress && ui->图片框1->isEnabled()
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const Common::SessionWork work;
        if (!work.ended())
            OnCaptchaPictureClick();
    }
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
    g_ini_path = settings_file_path();

    StartVersionCheck();
    ShowMakerPage();

    ui->按钮登录->setGeometry(kButtonOverImage);
    ui->超文本浏览框1->setUrl(QUrl(qstr(logout_url(g_session.qq))));
    FillAccountList();
}

void LoginWindow::FillAccountList()
{
    ui->组合框账号->clear();
    for (const std::string &name : Common::ini_section_names(g_ini_path)) {
        // Accounts are QQ numbers; "配置" and other names read as 0.
        if (Common::to_double(name) - 123 > 1e-7)
            ui->组合框账号->addItem(qstr(name));
    }
    // Adding items shows none of them: the account box stays as empty as it was cleared.
    ui->组合框账号->setCurrentIndex(-1);
}

void LoginWindow::OnAccountSelected()
{
    ui->编辑框密码->setText(qstr(kSavedPasswordPlaceholder));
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

bool LoginWindow::RunAccountCheck()
{
    // The requests keep handling window events: the window may be gone when they return.
    const QPointer<LoginWindow> alive(this);
    // A second click or a press on the picture must not start another check meanwhile.
    ui->按钮登录->setEnabled(false);
    ui->图片框1->setEnabled(false);
    const std::string code = PtloginCheck(ui->组合框账号->currentText().toStdString(), ui->图片框1);
    if (!alive)
        return false;
    ui->编辑框3->setText(qstr(code));
    // With no code and no image there is nothing to type: back to the stage without an image, so that
    // the next click of 登录 checks again.
    if (checkLeftNothing())
        ui->按钮登录->setGeometry(kButtonOverImage);
    return true;
}

bool LoginWindow::checkLeftNothing() const
{
    return ui->编辑框3->text().isEmpty() && ui->图片框1->pixmap().isNull();
}

void LoginWindow::CheckAccount()
{
    const QPointer<LoginWindow> alive(this);
    if (!RunAccountCheck())
        return;
    if (code_allows_instant_login(ui->编辑框3->text().toStdString())) {
        ui->按钮登录->setGeometry(kButtonOverImage);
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
    // Not a word would tell an empty verification box from a silent server.
    if (check.code.empty() && image.isNull())
        Common::message_box(check.answered ? kCaptchaUnreadable : kLoginServerSilent);
    return check.code;
}

std::string LoginWindow::passwordKey() const
{
    return remembered_password_key(Common::tag_text(ui->标签3));
}

void LoginWindow::OnLoginClick()
{
    // The check, the login and the game entry keep handling window events: the window may be gone.
    const QPointer<LoginWindow> alive(this);
    if (ui->编辑框密码->text().isEmpty()) {
        Common::message_box("请填写完整信息!");
        return;
    }
    if (ui->按钮登录->y() == kButtonOverImage.y()) {
        if (!RunAccountCheck())
            return;
        ui->按钮登录->setEnabled(true);
        ui->图片框1->setEnabled(true);
        // The user has been told; the next click checks again.
        if (checkLeftNothing())
            return;
    }
    if (ui->编辑框3->text().isEmpty()) {
        const QRect place = ui->按钮登录->geometry();
        ui->按钮登录->setGeometry(place.x(), 143, place.width(), 40);
        ui->编辑框3->setFocus();
        return;
    }

    ui->按钮登录->setEnabled(false);
    ui->按钮登录->setText(QString::fromUtf8("登录中..."));

    // The account is read once: the box stays editable while the request runs.
    const std::string qq = ui->组合框账号->currentText().toStdString();
    std::string password;
    if (ui->编辑框密码->text() == qstr(kSavedPasswordPlaceholder))
        password = Common::DecipherText(Common::ini_read(g_ini_path, qq, "Pass"), passwordKey(), true);
    else
        password = ui->编辑框密码->text().toStdString();

    if (password.empty()) {
        ui->编辑框密码->clear();
        Common::message_box("请输入密码!");
    } else {
        std::string gtk;
        const LoginOutcome outcome = PtloginLogin(qq, password, ui->编辑框3->text().toStdString(), gtk);
        if (!alive)
            return;
        if (outcome == LoginOutcome::SignedIn) {
            FinishLogin(qq, password, gtk);
            return;
        }
        // A silent server refused nothing: the typed password and the code stay for another try.
        if (outcome == LoginOutcome::Refused) {
            ui->编辑框密码->setText(qstr(kSavedPasswordPlaceholder));
            // A new code or image for the next click. A code that needs no image must not sign in at
            // once here: that would send the refused password again, and again after each refusal.
            if (!RunAccountCheck())
                return;
            if (code_allows_instant_login(ui->编辑框3->text().toStdString()))
                ui->按钮登录->setGeometry(kButtonOverImage);
            ui->图片框1->setEnabled(true);
        }
    }
    ui->按钮登录->setText(QString::fromUtf8("登录"));
    ui->按钮登录->setEnabled(true);
}

void LoginWindow::FinishLogin(const std::string &qq, const std::string &password, const std::string &gtk)
{
    // A quick login may have gone ahead while the form login's request was under way.
    if (m_signedIn)
        return;
    m_signedIn = true;
    // A logout page still on its way would end the login just made: its cookies are the program's.
    Common::close_web_view(ui->超文本浏览框1);
    hide();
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
    // The password and the route switch go in at once.
    write_account_settings(qq,
        {{"Pass", Common::EncipherText(password, passwordKey(), true)},
            {"进行线路", ui->选择框3->isChecked() ? "1" : "0"}});

    const QPointer<LoginWindow> alive(this);
    LoadMainWindow(this);
    if (qzone && alumni)
        Common::ini_write(g_ini_path, qq, "空间校友", "1");
    Common::KillThread(g_version_thread);
    if (alive)
        deleteLater();
}

void LoginWindow::StartVersionCheck()
{
    // The handle of an earlier login window's check is not needed any more.
    if (g_version_thread != 0)
        Common::CloseThread(g_version_thread);
    g_version_thread = 0;
    const QPointer<LoginWindow> window(this);
    Common::StartThread([window](int) { return CheckVersionEntry(window); }, g_version_thread);
}

void LoginWindow::ShowMakerPage()
{
    std::string alphabet = g_key_piece + g_key_text2 + Common::text_to_lower(login_hash_script().substr(0, 3));
    const std::string path = Common::DecipherText(kMakerPagePath, alphabet, true);
    // Changed key settings leave the path unreadable: then there is no page to show.
    if (!path.starts_with("/"))
        return;
    ui->超文本浏览框2->setUrl(QUrl(qstr(Common::server_base(Common::Role::Maker) + path)));
}

void LoginWindow::OnLoginBrowserProgress(int percent)
{
    ui->loading->setText(
        QString::fromUtf8("正在读入网页 loading...  (") + QString::number(percent) + QStringLiteral("%)"));
    ui->loading->setVisible(percent != 100);
}

void LoginWindow::OnLoginBrowserNavigated()
{
    // The requests keep handling window events: further pages may start this handler again, a form login
    // may finish, and the window may be gone when they return.
    const QPointer<LoginWindow> alive(this);
    if (m_signedIn)
        return;
    // The check must see the cookies as the page left them: a logout page's removals included.
    Common::settle_browser_cookies();
    if (!alive || m_signedIn)
        return;
    const std::string reply = Common::HttpRequestText(login_check_url(), "", login_check_headers(), std::string_view());
    if (!alive || m_signedIn)
        return;
    const std::string qq = login_check_account(reply);
    if (qq.empty()) {
        const QUrl page(qstr(quicklogin_url()));
        if (ui->超文本浏览框1->url().toString(QUrl::FullyEncoded) != page.toString(QUrl::FullyEncoded))
            ui->超文本浏览框1->setUrl(page);
        return;
    }

    m_signedIn = true;
    const std::string cookies = Common::InternetGetCookie(user_page_cookie_url());
    ui->超文本浏览框1->stop();
    Common::HttpRequest(infocenter_url(qq), "");
    if (!alive)
        return;
    const std::string gtk = ComputeGtk(cookies);
    const bool qzone = ui->选择框1->isChecked();
    const bool alumni = ui->选择框2->isChecked();
    {
        std::lock_guard lock(session_mutex());
        g_session.g_tk = gtk;
        g_session.qq = qq;
    }
    hide();
    {
        std::lock_guard lock(session_mutex());
        if (alumni)
            g_session.server_base = Common::server_base(Common::Role::Game1);
        if (qzone)
            g_session.server_base = Common::server_base(Common::Role::Game2);
    }
    AccountSettings keys;
    if (qzone && alumni)
        keys.emplace_back("空间校友", "1");
    keys.emplace_back("进行线路", ui->选择框3->isChecked() ? "1" : "0");
    write_account_settings(qq, keys);
    LoadMainWindow(this);
    Common::KillThread(g_version_thread);
    if (alive)
        deleteLater();
}

void LoginWindow::ShowUpdateNotice(const std::string &notice)
{
    ui->标签_up->setText(qstr(notice));
    ui->标签_up->show();
    ui->按钮_更新->show();
    ui->按钮_取消->show();
    ui->选择夹1->hide();
}

void LoginWindow::OnUpdateClick()
{
    Common::OpenUrl(download_page_url());
    Common::end_program();
}

void LoginWindow::OnUpdateCancelClick()
{
    ui->选择夹1->show();
    // Back beneath the tabs; the buttons' lower edges would show below the tab pane.
    ui->标签_up->hide();
    ui->按钮_更新->hide();
    ui->按钮_取消->hide();
}

} // namespace Session
