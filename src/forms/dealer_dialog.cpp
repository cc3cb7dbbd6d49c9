#include "forms/dealer_dialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "forms/glyph_images.h"

namespace reduzer {

namespace {

constexpr int kButtonWidth = 102;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 6;

}  // namespace

DealerDialog::DealerDialog(QWidget* parent, const QString& caption, int clientWidth,
                           int clientHeight)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setModal(true);

    ContinueBtn = new QPushButton(QStringLiteral("Continue"), this);
    ContinueBtn->setObjectName(QStringLiteral("ContinueBtn"));
    ContinueBtn->setDefault(true);
    GlyphImages::Shared().ApplyTo(ContinueBtn, GlyphImages::kContinue);
    connect(ContinueBtn, &QPushButton::clicked, this, [this] {
        if (ContinueBtnClick()) {
            done(kContinue);
        }
    });

    ReceiveSoldInfo = new QPushButton(QStringLiteral("&Cancel"), this);
    ReceiveSoldInfo->setObjectName(QStringLiteral("ReceiveSoldInfo"));
    ReceiveSoldInfo->setAutoDefault(false);
    GlyphImages::Shared().ApplyTo(ReceiveSoldInfo, GlyphImages::kStop);
    connect(ReceiveSoldInfo, &QPushButton::clicked, this, [this] { ReceiveSoldInfoClick(); });
}

void DealerDialog::PlaceButtons(int right, int top) {
    ReceiveSoldInfo->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
    ContinueBtn->setGeometry(right - 2 * kButtonWidth - kButtonGap, top, kButtonWidth,
                             kButtonHeight);
}

void DealerDialog::reject() {
    ReceiveSoldInfoClick();
}

void DealerDialog::ReceiveSoldInfoClick() {
    done(kCancel);
}

void DealerDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = (event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier) ||
                       (event->key() == Qt::Key_Enter &&
                        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier);
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    // Radio buttons and check boxes are choices, not commands: Enter there means Continue.
    if (enter && button != nullptr && qobject_cast<QRadioButton*>(button) == nullptr &&
        qobject_cast<QCheckBox*>(button) == nullptr) {
        if (button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DealerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

QLineEdit* AddCaptionedEdit(QWidget* parent, const QString& caption, const char* name, int x, int y,
                            int width, int maxLength, QLabel** label) {
    auto* captionLabel = new QLabel(caption, parent);
    captionLabel->move(x, y);
    captionLabel->adjustSize();
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    edit->setGeometry(x, y + 16, width, 21);
    captionLabel->setBuddy(edit);
    if (label != nullptr) {
        *label = captionLabel;
    }
    return edit;
}

QString DisplayText(const std::string& utf8Text) {
    QString text = QString::fromStdString(utf8Text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void ShowErrorBox(QWidget* parent, const std::string& utf8Text) {
    // Plain text: a line from a list file that looks like markup is shown, not rendered.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), DisplayText(utf8Text),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace reduzer
