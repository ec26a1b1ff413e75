#pragma once
// The maker's advertisement that rises from the screen's lower right corner as the main window opens.
// It has no parent on purpose: nothing else refers to it, and it stays open, keeping the program
// running, until the user closes it. A worker thread paces the slide but only posts each move, since
// widgets are touched on the GUI thread alone.

#include <memory>
#include <string>

#include <QWidget>

namespace Ui {
class PopupWindow;
}

namespace Session {

// How far the window slides, one pixel a step, and where it starts from the screen's right and bottom.
inline constexpr int kPopupSlideSteps = 200;
inline constexpr int kPopupFromRight = 300;
inline constexpr int kPopupFromBottom = 110;

// The maker's page the window shows.
std::string popup_page_address();

class PopupWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit PopupWindow(QWidget *parent = nullptr);
    ~PopupWindow() override;

    // Creates the window (no parent, not modal), runs its created handler and shows it. The window
    // deletes itself when it is closed.
    static PopupWindow *Load();

    void OnPopupWindowCreated();

    Ui::PopupWindow &form() { return *ui; }

private:
    std::unique_ptr<Ui::PopupWindow> ui;
};

// The main window's hook: loads the popup.
void LoadPopupWindow();

} // namespace Session
