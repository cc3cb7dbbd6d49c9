#include "gui/app_modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace reduzer::test {

namespace {

struct Armed {
    QPointer<QWidget> before;
    std::function<void(QWidget*)> handler;
    std::shared_ptr<bool> armed;
    bool messageBoxOnly = false;
};

void Poll(const std::shared_ptr<Armed>& a, int triesLeft) {
    if (!*a->armed) {
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != a->before.data() && modal->isVisible() &&
        (!a->messageBoxOnly || qobject_cast<QMessageBox*>(modal) != nullptr)) {
        *a->armed = false;
        a->handler(modal);
        return;
    }
    if (triesLeft > 0) {
        QTimer::singleShot(10, [a, triesLeft] { Poll(a, triesLeft - 1); });
    }
}

ModalWatch Arm(std::function<void(QWidget*)> handler, bool messageBoxOnly) {
    auto a = std::make_shared<Armed>(Armed{QApplication::activeModalWidget(), std::move(handler),
                                           std::make_shared<bool>(true), messageBoxOnly});
    QTimer::singleShot(0, [a] { Poll(a, 500); });
    return ModalWatch(a->armed);
}

void Answer(QMessageBox* box, QString* text, const QString& buttonText) {
    if (text != nullptr) {
        *text = box->text();
    }
    for (QAbstractButton* b : box->buttons()) {
        if (!buttonText.isEmpty() && b->text().remove(QLatin1Char('&')) == buttonText) {
            b->click();
            return;
        }
    }
    if (box->defaultButton() != nullptr) {
        box->defaultButton()->click();
    } else {
        box->accept();
    }
}

}  // namespace

ModalWatch WhenModalShows(std::function<void(QWidget* modal)> handler) {
    return Arm(std::move(handler), false);
}

ModalWatch AnswerNextMessageBox(QString* text, const QString& buttonText) {
    return Arm([text, buttonText](
                   QWidget* modal) { Answer(qobject_cast<QMessageBox*>(modal), text, buttonText); },
               true);
}

}  // namespace reduzer::test
