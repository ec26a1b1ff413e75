#include "app/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "common/ui/controls.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/popup.h"

namespace App {

namespace {

// Long enough for a window to paint and its embedded pages to load from the stand-in.
constexpr qint64 kSettleMs = 2000;
// The pages are taken once the bot has sent this many trains, or after this long all the same.
constexpr qsizetype kTrainsSent = 3;
constexpr qint64 kPlayLimitMs = 120000;

template <typename T> T *shownWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(window); found && found->isVisible())
            return found;
    }
    return nullptr;
}

using Common::child;

// Walks through the windows one picture at a time: the login window, the pick of a demo account and
// the click on 登录, the first-login question (answered No), the main window once the bot has sent a
// few trains (every page of its tab control, and the inner tab's second page), the popup. With a
// password the account and the password are typed in instead of the pick; without a folder the tour
// ends once it has signed in, and the program goes on.
class Tour : public QObject
{
public:
    Tour(QString folder, QString account, QString password)
        : QObject(qApp)
        , m_folder(std::move(folder))
        , m_account(std::move(account))
        , m_password(std::move(password))
    {
        if (!m_folder.isEmpty())
            QDir().mkpath(m_folder);
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start(250);
        m_since.start();
    }

private:
    enum class Stage { Login, Question, Play, Pages, Popup };

    void save(QWidget *widget, const QString &name)
    {
        if (!m_folder.isEmpty())
            widget->grab().save(m_folder + QStringLiteral("/") + name + QStringLiteral(".png"));
    }
    void next(Stage stage)
    {
        m_stage = stage;
        m_since.restart();
    }
    bool settled() const { return m_since.elapsed() >= kSettleMs; }

    void step()
    {
        switch (m_stage) {
        case Stage::Login:
            if (auto *login = shownWindow<Session::LoginWindow>(); login && (settled() || m_folder.isEmpty()))
                signIn(login);
            break;
        case Stage::Question:
            if (auto *box = shownWindow<QMessageBox>(); box && settled()) {
                save(box, QStringLiteral("messagebox"));
                next(Stage::Play);
                box->button(QMessageBox::No)->click();
            } else if (shownWindow<Session::MainWindow>()) {
                next(Stage::Play); // an account asked before
            }
            break;
        case Stage::Play:
            if (auto *main = shownWindow<Session::MainWindow>();
                main && (played(main) || m_since.elapsed() > kPlayLimitMs)) {
                m_page = 0;
                next(Stage::Pages);
                showPage(main, 0);
            }
            break;
        case Stage::Pages:
            if (auto *main = shownWindow<Session::MainWindow>(); main && settled())
                takePage(main);
            break;
        case Stage::Popup:
            if (auto *popup = shownWindow<Session::PopupWindow>())
                save(popup, QStringLiteral("popup"));
            m_timer.stop();
            QCoreApplication::exit(0);
            break;
        }
    }

    void signIn(Session::LoginWindow *login)
    {
        save(login, QStringLiteral("login"));
        next(Stage::Question);
        auto *accounts = child<QComboBox>(login, "组合框账号");
        if (m_password.isEmpty()) {
            const int index = accounts->findText(m_account);
            accounts->setCurrentIndex(index);
            emit accounts->activated(index);
        } else {
            accounts->lineEdit()->setText(m_account);
            child<QLineEdit>(login, "编辑框密码")->setText(m_password);
        }
        // From a fresh timer: the sign-in runs the whole start-up inside the click.
        QTimer::singleShot(0, login, [login] { child<QPushButton>(login, "按钮登录")->click(); });
        if (m_folder.isEmpty()) {
            m_timer.stop();
            deleteLater();
        }
    }

    static bool played(QWidget *main)
    {
        const QListWidget *log = child<QListWidget>(main, "列表框1");
        return log->findItems(QString::fromUtf8("发送一列火车"), Qt::MatchContains).size() >= kTrainsSent;
    }

    // The pages whose data comes only when their refresh button is clicked.
    static const char *refreshButton(int page)
    {
        switch (page) {
        case 8:
            return "按钮_刷新图谱查询";
        case 9:
            return "按钮23";
        case 11:
            return "按钮31";
        case 12:
            return "按钮40_挖宝";
        default:
            return nullptr;
        }
    }

    void showPage(QWidget *main, int page)
    {
        child<QTabWidget>(main, "选择夹1")->setCurrentIndex(page);
        m_since.restart();
        if (const char *name = refreshButton(page)) {
            // From a fresh timer: the click waits for the server inside the handler.
            QTimer::singleShot(0, main, [main, name] { child<QPushButton>(main, name)->click(); });
        }
    }

    void takePage(QWidget *main)
    {
        // The news ticker scrolls its lines: a picture waits for one at rest.
        if (child<QWidget>(main, "透明标签")->y() != 0)
            return;
        auto *pages = child<QTabWidget>(main, "选择夹1");
        auto *inner = child<QTabWidget>(main, "选择夹3");
        const bool hasInner = pages->currentWidget()->isAncestorOf(inner);
        const QString name = QStringLiteral("main-%1").arg(m_page, 2, 10, QLatin1Char('0'));
        if (hasInner && inner->currentIndex() == 0) {
            save(main, name);
            inner->setCurrentIndex(1);
            m_since.restart();
            return;
        }
        save(main, hasInner ? name + QStringLiteral("b") : name);
        inner->setCurrentIndex(0);
        if (++m_page < pages->count()) {
            showPage(main, m_page);
        } else {
            pages->setCurrentIndex(0);
            next(Stage::Popup);
        }
    }

    QString m_folder;
    QString m_account;
    QString m_password;
    QTimer m_timer;
    QElapsedTimer m_since;
    Stage m_stage = Stage::Login;
    int m_page = 0;
};

} // namespace

void start_screenshot_tour()
{
    const QString folder = qEnvironmentVariable("KOVREL_SCREENSHOT_DIR");
    const QString login = qEnvironmentVariable("KOVREL_SCREENSHOT_LOGIN");
    if (folder.isEmpty() && !login.contains(QLatin1Char(':')))
        return;
    if (login.contains(QLatin1Char(':')))
        new Tour(folder, login.section(QLatin1Char(':'), 0, 0), login.section(QLatin1Char(':'), 1));
    else
        new Tour(folder, qEnvironmentVariable("KOVREL_SCREENSHOT_ACCOUNT", QStringLiteral("10001")), QString());
}

} // namespace App
