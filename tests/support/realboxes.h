#pragma once
// Message boxes shown for real, as the program shows them, and answered the way a user would: once a
// box is up, its look is kept and one of its buttons is clicked.

#include <functional>
#include <vector>

#include <QElapsedTimer>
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

// Shows boxes for real and, once the box with the given text is up, acts (ends its session, say). A box
// still up ten seconds after that is answered here (OK, or yes), so that a test cannot hang on it.
class WhenBoxIsUp
{
public:
    WhenBoxIsUp(QString text, std::function<void()> act);
    ~WhenBoxIsUp();
    WhenBoxIsUp(const WhenBoxIsUp &) = delete;
    WhenBoxIsUp &operator=(const WhenBoxIsUp &) = delete;

    bool acted() const { return m_acted; }
    // The box was still up ten seconds after the act, and answered by the test.
    bool outstayed() const { return m_outstayed; }

private:
    QTimer m_watch;
    QElapsedTimer m_sinceAct;
    bool m_acted = false;
    bool m_outstayed = false;
};

} // namespace Testing
