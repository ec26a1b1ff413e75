#pragma once
// The promotional popup shown beside the main window, rising from the lower right corner of the screen.
// It is independent of everything else; as an ordinary top-level window it keeps the program alive
// until the user closes it.
//
// Threads: the window lives on the GUI thread; its slide is driven from a worker thread that only
// posts the moves to the GUI thread.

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
