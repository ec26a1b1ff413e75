/*
 * Lets real message boxes open and handles them from a 20 ms timer. A modal box blocks the code
 * that opened it but runs its own event loop, and the timer fires inside that loop. Both classes
 * switch scripted answers off when constructed and on again when destroyed, so their lifetimes
 * should not overlap.
 */
#include "support/realboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>

#include "common/ui/messagebox.h"

namespace Testing {

namespace {

// "是(&Y)" and "&Yes" as they read on the screen: "是" and "Yes".
QString shownCaption(QString caption)
{
    // The bracketed mnemonic has to go before the single "&" does: the other way round, "是(&Y)"
    // would become "是(Y)" and no longer match.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)$"));
    caption.remove(mnemonic);
    return caption.remove(QLatin1Char('&'));
}

} // namespace

RealMessageBoxes::RealMessageBoxes(bool answerYes)
{
    Common::MessageBoxScript::end();
    QObject::connect(&m_watch, &QTimer::timeout, [this, answerYes] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The look is copied before the click, because the click closes the box and its owner may
        // then destroy it.
        SeenBox seen;
        seen.text = box->text();
        seen.format = box->textFormat();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << shownCaption(button->text());
        seen.parent = box->parentWidget();
        seen.icon = box->windowIcon();
        m_seen.push_back(seen);
        // OK is looked for first, so answerYes matters just for boxes without that button.
        QAbstractButton *answer = box->button(QMessageBox::Ok);
        if (!answer)
            answer = box->button(answerYes ? QMessageBox::Yes : QMessageBox::No);
        answer->click();
    });
    m_watch.start(20);
}

RealMessageBoxes::~RealMessageBoxes()
{
    m_watch.stop();
    Common::MessageBoxScript::begin();
}

WhenBoxIsUp::WhenBoxIsUp(QString text, std::function<void()> act)
{
    Common::MessageBoxScript::end();
    QObject::connect(&m_watch, &QTimer::timeout, [this, text = std::move(text), act = std::move(act)] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The text must match exactly; a box with another text is neither acted on nor answered
        // here.
        const bool up = box && box->isVisible() && box->text() == text;
        if (up && !m_acted) {
            // Set before act() runs, so acted() already holds inside it and the ten seconds
            // include the time it takes.
            m_acted = true;
            m_sinceAct.start();
            act();
        } else if (up && m_sinceAct.elapsed() > 10000) {
            m_outstayed = true;
            QAbstractButton *answer = box->button(QMessageBox::Ok);
            (answer ? answer : box->button(QMessageBox::Yes))->click();
        }
    });
    m_watch.start(20);
}

WhenBoxIsUp::~WhenBoxIsUp()
{
    m_watch.stop();
    Common::MessageBoxScript::begin();
}

} // namespace Testing
