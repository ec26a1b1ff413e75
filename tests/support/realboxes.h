#pragma once
// Message boxes shown for real, as the program shows them, and answered the way a user would: once a
// box is up, its look is kept and one of its buttons is clicked.

#include <vector>

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace Testing {

struct SeenBox
{
    QString text;
    Qt::TextFormat format = Qt::AutoText; // as the box shows its text
    QStringList buttons; // their captions as shown, mnemonics left out
    QPointer<QWidget> parent;
    QIcon icon;
};

class RealMessageBoxes
{
public:
    // Yes/No boxes are answered yes or no; OK boxes with OK. Boxes are scripted again at the end.
    explicit RealMessageBoxes(bool answerYes);
    ~RealMessageBoxes();
    RealMessageBoxes(const RealMessageBoxes &) = delete;
    RealMessageBoxes &operator=(const RealMessageBoxes &) = delete;

    const std::vector<SeenBox> &seen() const { return m_seen; }

private:
    QTimer m_watch;
    std::vector<SeenBox> m_seen;
};

} // namespace Testing
