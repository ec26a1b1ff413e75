#pragma once
// The start window: the saved accounts, the QQ account check with its verification image, the choice
// of game server, and the quick-login and update-notice widgets.

#include <memory>
#include <string>
#include <string_view>

#include <QWidget>

class QLabel;

namespace Ui {
class LoginWindow;
}

namespace Session {

// What the password box holds when the account's remembered password is to be used.
inline constexpr std::string_view kSavedPasswordPlaceholder = "◆,?Send Him?,◆";

class LoginWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit LoginWindow(QWidget *parent = nullptr);
    ~LoginWindow() override;

    void OnLoginWindowCreated();
    void FillAccountList();
    void OnAccountSelected();
    void OnQzoneServerCheckClick();
    void OnAlumniServerCheckClick();
    void OnCaptchaPictureClick();
    void CheckAccount();
    // The check for qq: the code, or "" when picture now shows a verification image to be read.
    std::string PtloginCheck(const std::string &qq, QLabel *picture);
    // The login: on success the session is set, the game entered and the window destroyed (later,
    // once control is back in the event loop).
    void OnLoginClick();

    // The quick login: after each page of 超文本浏览框1, whether the browser has signed an account in.
    void OnLoginBrowserNavigated();
    void OnLoginBrowserProgress(int percent);

    // The update notice: shown (GUI thread) when the version check announces another version.
    void ShowUpdateNotice(const std::string &notice);
    // Opens the maker's download page in the desktop's browser and ends the program; nothing is
    // downloaded or run by the program itself.
    void OnUpdateClick();
    void OnUpdateCancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The account check with the login controls held and its code put into 编辑框3; false when the
    // window went away meanwhile.
    bool RunAccountCheck();
    // The last check gave no code and showed no image.
    bool checkLeftNothing() const;
    std::string passwordKey() const;
    void FinishLogin(const std::string &qq, const std::string &password, const std::string &gtk);
    void StartVersionCheck();
    void ShowMakerPage();

    std::unique_ptr<Ui::LoginWindow> ui;
    // Set while the account box handles Enter or the loss of focus: Qt then picks a matching saved
    // account by itself, which is typing rather than a pick.
    bool m_accountTyped = false;
    // Set once a login (by form or quick) goes ahead: handlers that were waiting must not sign in again.
    bool m_signedIn = false;
};

} // namespace Session
