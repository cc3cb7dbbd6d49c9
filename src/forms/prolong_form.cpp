/*
 * Builds the Extend Support dialog, which offers two radios: one selects a single serial edit, the
 * other a list-file path edit with a browse button. SelectedListOfSerialsClick enables only the
 * chosen side's controls. ContinueBtnClick empties serials_, then either parses the typed serial
 * or reads the list file. On any failure it shows an error box and returns false, so the dialog
 * stays open with serials_ empty. On success serials_ holds what Input() returns.
 */
#include "forms/prolong_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "core/box_serial.h"
#include "core/serial_list_file.h"

namespace reduzer {

namespace {

// Each radio sits at x = 8 with a fixed 360 × 19 size; only its vertical position differs between
// the two uses.
QRadioButton* AddRadio(QWidget* parent, const char* name, const QString& text, int y) {
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    radio->setGeometry(8, y, 360, 19);
    return radio;
}

}  // namespace

TProlongForm::TProlongForm(QWidget* parent)
    : DealerDialog(parent, QStringLiteral("Transfer Credits to the REDUZER Account..."), 617, 207) {
    setObjectName(QStringLiteral("ProlongForm"));

    SelectedOneSerial =
        AddRadio(this, "SelectedOneSerial", QStringLiteral("Extend support for a one Serial"), 8);
    SerialNumberEdit = AddCaptionedEdit(
        this, QStringLiteral("The REDUZER's S/N to be Extended for support services:"),
        "SerialNumberEdit", 24, 30, 585, kTypedMaxLength, &Label1);
    Label1->setObjectName(QStringLiteral("Label1"));
    SerialNumberEdit->setText(QStringLiteral("FF.0000:0000-0000:0000"));

    SelectedListOfSerials = AddRadio(this, "SelectedListOfSerials",
                                     QStringLiteral("Extend support for list of Serials"), 78);
    ListNameEdit = AddCaptionedEdit(
        this, QStringLiteral("The List of REDUZER S/Ns to be Extended for support services:"),
        "ListNameEdit", 24, 100, 560, kTypedMaxLength, &Label2);
    Label2->setObjectName(QStringLiteral("Label2"));
    // SetListName is used instead of setText so that a home-folder path longer than
    // kTypedMaxLength is not cut off by the edit's length limit.
    SetListName(DefaultListName());

    SelectListFilePanel = new QFrame(this);
    SelectListFilePanel->setObjectName(QStringLiteral("SelectListFilePanel"));
    SelectListFilePanel->setGeometry(586, 116, 23, 21);
    SelectListFile = new QToolButton(SelectListFilePanel);
    SelectListFile->setObjectName(QStringLiteral("SelectListFile"));
    SelectListFile->setText(QStringLiteral("..."));
    SelectListFile->setGeometry(0, 0, 23, 21);
    connect(SelectListFile, &QToolButton::clicked, this, &TProlongForm::SelectListFileClick);

    SelectedOneSerial->setChecked(true);
    // Both radios share one handler, which reads only SelectedOneSerial. Clicking either radio
    // therefore re-derives the whole enabled state.
    connect(SelectedOneSerial, &QRadioButton::clicked, this,
            &TProlongForm::SelectedListOfSerialsClick);
    connect(SelectedListOfSerials, &QRadioButton::clicked, this,
            &TProlongForm::SelectedListOfSerialsClick);
    // Runs once after the first radio is checked, so the list side starts disabled before any
    // click.
    SelectedListOfSerialsClick();

    PlaceButtons(609, 168);
    SerialNumberEdit->setFocus();
}

QString TProlongForm::DefaultListName() {
    return QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral("TestList.txt")));
}

void TProlongForm::SetListName(const QString& path) {
    // The limit has to be raised before setText, because setText cuts text to the current limit.
    // For example, an 80-character path raises the limit to 80, while a 20-character path keeps
    // 63.
    ListNameEdit->setMaxLength(std::max<int>(kTypedMaxLength, static_cast<int>(path.size())));
    ListNameEdit->setText(path);
}

void TProlongForm::SelectedListOfSerialsClick() {
    const bool one = SelectedOneSerial->isChecked();
    Label1->setEnabled(one);
    SerialNumberEdit->setEnabled(one);
    Label2->setEnabled(!one);
    ListNameEdit->setEnabled(!one);
    SelectListFilePanel->setEnabled(!one);
    SelectListFile->setEnabled(!one);
}

void TProlongForm::SelectListFileClick() {
    QCoreApplication::processEvents();
    const QFileInfo current(ListNameEdit->text());
    // The chooser starts in the folder of the current path when that folder exists, and in the
    // home folder otherwise.
    const QString startDir = current.dir().exists() ? current.absolutePath() : QDir::homePath();
    QFileDialog chooser(this, QStringLiteral("Open"), startDir,
                        QStringLiteral("Text Files (*.txt);;All Files (*)"));
    chooser.setObjectName(QStringLiteral("OpenDialog"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled chooser, or one that returns no file, leaves the edit unchanged.
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
        SetListName(QDir::toNativeSeparators(chooser.selectedFiles().constFirst()));
    }
}

bool TProlongForm::ContinueBtnClick() {
    // Cleared first, so a failed Continue never leaves serials from an earlier attempt behind for
    // Input().
    serials_.clear();
    if (SelectedOneSerial->isChecked()) {
        const std::string text = SerialNumberEdit->text().toStdString();
        BoxSerial serial{};
        if (!ConvertStringSerialIntoBinarySerial(text, serial)) {
            // The rejected text is shown in brackets on a new line, exactly as typed.
            ShowErrorBox(this, "Invalid Serial Number: \r\n[" + text + "]");
            return false;
        }
        serials_.push_back(serial);
        return true;
    }
    // The path is used exactly as typed. Any result kind other than Ok is reported with the
    // reader's own message, and serials_ stays empty.
    SerialListResult list = ReadSerialListFile(ListNameEdit->text().toStdString());
    if (list.kind != SerialListResult::Kind::Ok) {
        ShowErrorBox(this, list.message);
        return false;
    }
    serials_ = std::move(list.serials);
    return true;
}

}  // namespace reduzer
