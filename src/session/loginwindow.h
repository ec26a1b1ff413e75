#pragma once
// The start window: the saved accounts, the QQ account check with its verification image, the choice
// of game server, and the quick-login and update-notice widgets.

#include <functional>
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

    // Runs when a check hands out a code that needs no image.
    void setLoginHandler(std::function<void()> handler);

    void OnLoginWindowCreated();
    void FillAccountList();
    void OnAccountSelected();
    void OnQzoneServerCheckClick();
    void OnAlumniServerCheckClick();
    void OnCaptchaPictureClick();
    void CheckAccount();
    // The check for qq: the code, or "" when picture now shows a verification image to be read.
    std::string PtloginCheck(const std::string &qq, QLabel *picture);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnLoginClick();

    std::unique_ptr<Ui::LoginWindow> ui;
    std::function<void()> m_loginHandler;
};

} // namespace Session
