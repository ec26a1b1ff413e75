#include "session/popup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>

#include "common/threads.h"
#include "common/ui/controls.h"
#include "common/ui/webguard.h"
#include "session/mainwindow.h"
#include "ui_popupwindow.h"

namespace Session {

namespace {

// The slide: every step is posted to the GUI thread, which reads the window's top and moves it one
// pixel up. A window closed halfway is simply no longer moved.
void SlidePopupWindow(const QPointer<PopupWindow> &popup)
{
    for (int i = 0; i < kPopupSlideSteps; ++i) {
        QMetaObject::invokeMethod(qApp, [popup] {
            if (popup)
                popup->move(popup->x(), popup->y() - 1);
        }, Qt::QueuedConnection);
    }
}

} // namespace

std::string popup_page_address()
{
    return maker_site_address() + "/popup.html";
}

PopupWindow::PopupWindow(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::PopupWindow>())
{
    ui->setupUi(this);
    Common::fix_window_size(this, size());
    Common::guard_web_views(this);
    ui->超文本浏览框1->setUrl(QUrl(QString::fromStdString(popup_page_address())));
}

PopupWindow::~PopupWindow() = default;

PopupWindow *PopupWindow::Load()
{
    auto *popup = new PopupWindow;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->OnPopupWindowCreated();
    popup->show();
    return popup;
}

void PopupWindow::OnPopupWindowCreated()
{
    // The whole screen, not the work area: only the window's top shows above the screen's bottom.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    move(whole.width() - kPopupFromRight, whole.height() - kPopupFromBottom);
    const QPointer<PopupWindow> self(this);
    Common::thread_start([self](int) {
        SlidePopupWindow(self);
        return 0;
    }, 0);
}

void LoadPopupWindow()
{
    PopupWindow::Load();
}

} // namespace Session
