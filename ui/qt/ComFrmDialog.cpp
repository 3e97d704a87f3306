/*
 * Builds the download settings dialog from its port, series, address and link-option widgets, and
 * wires each operator signal to one ComFrmEvents handler. The Show methods go the other way: they
 * write labels, checks, texts and enabled states without raising those handlers. Every handler is
 * connected to a signal that only operator action emits, or the write runs under a QSignalBlocker.
 * QtComFrmView owns the dialog through a QPointer and forwards each view call only while the
 * dialog still exists. ShowModal runs the dialog's modal loop, and Hide or an accepted close ends
 * it.
 */
#include "ui/qt/ComFrmDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

namespace {

// QString::fromStdString reads the bytes as UTF-8, so captions and device names must arrive in
// that encoding.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The names of the five address fields and of their caption and unit labels, row by row.
struct FieldRow {
    const char* field;
    const char* caption;
    const char* unit;
};
// Row i belongs to ComFrmField value i; the constructor puts rows 0 to 2 in Frame1 and rows 3 and
// 4 in Frame3.
constexpr std::array<FieldRow, kComFrmFieldCount> kFieldRows = {{
    {"PlcAddressText", "Label1", "Label7"},
    {"LowVerText", "Label4", "Label2"},
    {"HighVerText", "Label6", "Label5"},
    {"FileStartText", "Label8", "Label10"},
    {"FileEndText", "Label9", "Label11"},
}};

}  // namespace

// Each widget gets this dialog, or one of its frames, as its Qt parent, so they are deleted with
// it. The events object is held by reference and must outlive the dialog.
ComFrmDialog::ComFrmDialog(QWidget* parent, ComFrmEvents& events)
    : QDialog(parent), events_(events) {
    setObjectName("comFrm");
    setModal(true);

    Frame2_ = new QGroupBox(this);
    Frame2_->setObjectName("Frame2");
    auto* portColumn = new QVBoxLayout(Frame2_);
    auto* ports = new QGridLayout;
    portColumn->addLayout(ports);
    portGroup_ = new QButtonGroup(this);
    portGroup_->setExclusive(true);
    // The buttons fill a grid four to a row: i = 5 lands at row 1, column 1 and reads "COM6". Its
    // object name is "optCOM5", and its group id equals its index in optCOM_.
    for (int i = 0; i < kPortButtonCount; ++i) {
        auto* button = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), Frame2_);
        button->setObjectName(QStringLiteral("optCOM%1").arg(i));
        portGroup_->addButton(button, i);
        ports->addWidget(button, i / 4, i % 4);
        optCOM_[static_cast<std::size_t>(i)] = button;
        // clicked comes only from the operator, never from setChecked.
        connect(button, &QRadioButton::clicked, this, [this, i] { events_.optCOM_Click(i); });
    }
    // Below the buttons, the device the chosen port stands for and the devices there are.
    portDeviceLabel_ = new QLabel(Frame2_);
    portDeviceLabel_->setObjectName("PortDeviceLabel");
    portDeviceCombo_ = new QComboBox(Frame2_);
    portDeviceCombo_->setObjectName("PortDeviceCombo");
    portDeviceCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // This reserves room for 32 characters, so the combo's width does not jump when the device
    // list is refilled.
    portDeviceCombo_->setMinimumContentsLength(32);
    portDeviceLabel_->setBuddy(portDeviceCombo_);
    // activated comes only from the operator's choice.
    connect(portDeviceCombo_, &QComboBox::activated, this,
            [this](int index) { events_.PortDeviceSelect(index); });
    portDeviceState_ = new QLabel(Frame2_);
    portDeviceState_->setObjectName("PortDeviceState");
    portDeviceState_->setWordWrap(true);
    auto* device = new QHBoxLayout;
    device->addWidget(portDeviceLabel_);
    device->addWidget(portDeviceCombo_, 1);
    portColumn->addLayout(device);
    portColumn->addWidget(portDeviceState_);

    Label3_ = new QLabel(this);
    Label3_->setObjectName("Label3");
    PlcSerialCombo_ = new QComboBox(this);
    PlcSerialCombo_->setObjectName("PlcSerialCombo");
    for (const char* entry : kSeriesEntries) {
        PlcSerialCombo_->addItem(QString::fromLatin1(entry));
    }
    // With index -1 no series is shown until ShowSeriesSelection picks one.
    PlcSerialCombo_->setCurrentIndex(-1);
    // activated comes only from the operator's choice, never from setCurrentIndex.
    connect(PlcSerialCombo_, &QComboBox::activated, this,
            [this](int index) { events_.PlcSerialComboSelect(index); });
    auto* series = new QHBoxLayout;
    series->addWidget(Label3_);
    series->addWidget(PlcSerialCombo_, 1);

    Frame1_ = new QGroupBox(this);
    Frame1_->setObjectName("Frame1");
    Frame3_ = new QGroupBox(this);
    Frame3_->setObjectName("Frame3");
    addresses_ = new QGridLayout(Frame1_);
    range_ = new QGridLayout(Frame3_);
    for (int i = 0; i < kComFrmFieldCount; ++i) {
        const auto row = static_cast<std::size_t>(i);
        QGroupBox* frame = i < 3 ? Frame1_ : Frame3_;
        QGridLayout* grid = i < 3 ? addresses_ : range_;
        const int line = i < 3 ? i : i - 3;
        auto* caption = new QLabel(frame);
        caption->setObjectName(kFieldRows[row].caption);
        auto* edit = new QLineEdit(frame);
        edit->setObjectName(kFieldRows[row].field);
        auto* unit = new QLabel(frame);
        unit->setObjectName(kFieldRows[row].unit);
        grid->addWidget(caption, line, 0);
        grid->addWidget(edit, line, 1);
        grid->addWidget(unit, line, 2);
        // This repeats for each row with the same effect: the edit column takes all spare width,
        // while the caption and unit columns keep their minimums.
        grid->setColumnStretch(1, 1);
        captionLabels_[row] = caption;
        fields_[row] = edit;
        hexLabels_[row] = unit;
        const auto which = static_cast<ComFrmField>(i);
        // textEdited comes only from the operator's typing, never from setText.
        connect(edit, &QLineEdit::textEdited, this, [this, which](const QString& text) {
            events_.TextChanged(which, text.toStdString());
        });
    }

    linkFrame_ = new QGroupBox(this);
    linkFrame_->setObjectName("LinkFrame");
    fastTransfer_ = new QCheckBox(linkFrame_);
    fastTransfer_->setObjectName("FastTransferCheck");
    verifyAfterWriting_ = new QCheckBox(linkFrame_);
    verifyAfterWriting_->setObjectName("VerifyCheck");
    // clicked comes only from the operator, never from setChecked.
    connect(fastTransfer_, &QCheckBox::clicked, this,
            [this](bool on) { events_.LinkOptionClick(LinkOption::FastTransfer, on); });
    connect(verifyAfterWriting_, &QCheckBox::clicked, this,
            [this](bool on) { events_.LinkOptionClick(LinkOption::VerifyAfterWriting, on); });
    auto* options = new QHBoxLayout(linkFrame_);
    options->addWidget(fastTransfer_);
    options->addWidget(verifyAfterWriting_);
    options->addStretch(1);

    Command2_ = new QPushButton(this);
    Command2_->setObjectName("Command2");
    // As the default button, Command2 answers Enter. Command1 is kept from becoming default when
    // it has focus, so Enter does not trigger Cancel.
    Command2_->setDefault(true);
    Command1_ = new QPushButton(this);
    Command1_->setObjectName("Command1");
    Command1_->setAutoDefault(false);
    connect(Command2_, &QPushButton::clicked, this, [this] { events_.Command2_Click(); });
    connect(Command1_, &QPushButton::clicked, this, [this] { events_.Command1_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command2_);
    buttons->addWidget(Command1_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame2_);
    layout->addLayout(series);
    layout->addWidget(Frame1_);
    layout->addWidget(Frame3_);
    layout->addWidget(linkFrame_);
    layout->addLayout(buttons);
}

void ComFrmDialog::ShowCaptions(const ComFrmCaptions& c) {
    setWindowTitle(Q(c.DownLoadSet));
    Frame2_->setTitle(Q(c.CommSet));
    Label3_->setText(Q(c.PLCSeries));
    Frame1_->setTitle(Q(c.PLCDownLoadAddress));
    Frame3_->setTitle(Q(c.DownLoadFileAddress));
    // This order must match kFieldRows, because index i sets the caption of field i. The Hex array
    // is read at the same indices.
    const std::array<const std::string*, kComFrmFieldCount> captions = {
        &c.PLCDownLoadAddressInfo, &c.LowVerAddress, &c.HighVerAddress, &c.StartAddress,
        &c.ENDAddress};
    for (std::size_t i = 0; i < captions.size(); ++i) {
        captionLabels_[i]->setText(Q(*captions[i]));
        hexLabels_[i]->setText(Q(c.Hex[i]));
    }
    Command1_->setText(Q(c.CancelButton));
    Command2_->setText(Q(c.OKButton));
    // This must follow the text updates, because the widths are measured from the labels' new size
    // hints.
    AlignAddressGroups();
}

// The captions and unit notes of both groups take the width of the widest of them, so that the
// five fields start and end at the same place, as on one grid.
void ComFrmDialog::AlignAddressGroups() {
    // Both widths start at zero, so the result is simply the largest hint across all five rows.
    int captionWidth = 0;
    int unitWidth = 0;
    for (std::size_t i = 0; i < captionLabels_.size(); ++i) {
        captionWidth = std::max(captionWidth, captionLabels_[i]->sizeHint().width());
        unitWidth = std::max(unitWidth, hexLabels_[i]->sizeHint().width());
    }
    // Giving both grids the same minimums makes the edit columns line up. If a caption was 120
    // pixels in one group and 90 in the other, both grids now reserve 120.
    for (QGridLayout* grid : {addresses_, range_}) {
        grid->setColumnMinimumWidth(0, captionWidth);
        grid->setColumnMinimumWidth(2, unitWidth);
    }
}

void ComFrmDialog::ShowDeviceChoice(const PortDeviceChoice& choice) {
    portDeviceLabel_->setText(Q(choice.caption));
    {
        // Clearing and refilling moves the current index through intermediate values; the blocker
        // keeps the combo's signals quiet until the final selection is set.
        const QSignalBlocker quiet(portDeviceCombo_);
        portDeviceCombo_->clear();
        for (const std::string& entry : choice.entries) {
            portDeviceCombo_->addItem(Q(entry));
        }
        // A selected value outside the entries, such as -1, leaves the combo showing no device.
        portDeviceCombo_->setCurrentIndex(choice.selected);
    }
    portDeviceCombo_->setEnabled(choice.enabled);
    portDeviceState_->setText(Q(choice.state));
    // The state text is coloured only when the chooser is enabled but the device is absent. In
    // every other case the style sheet is cleared, so an earlier colour does not linger.
    portDeviceState_->setStyleSheet(
        choice.enabled && !choice.present ? QStringLiteral("color: #b00020;") : QString());
}

void ComFrmDialog::ShowLinkOptionCaptions(const LinkOptionCaptions& captions) {
    linkFrame_->setTitle(Q(captions.group));
    fastTransfer_->setText(Q(captions.fastTransfer));
    verifyAfterWriting_->setText(Q(captions.verifyAfterWriting));
    verifyAfterWriting_->setToolTip(Q(captions.verifyTip));
}

void ComFrmDialog::ShowLinkOptions(bool fastTransfer, bool verifyAfterWriting) {
    fastTransfer_->setChecked(fastTransfer);
    verifyAfterWriting_->setChecked(verifyAfterWriting);
}

void ComFrmDialog::ShowPortDevices(const std::array<std::string, kPortButtonCount>& devices) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        optCOM_[i]->setToolTip(Q(devices[i]));
    }
}

void ComFrmDialog::ShowPortButtons(const std::array<bool, kPortButtonCount>& selected) {
    // An exclusive group keeps one button checked; it must let go to show no port at all.
    portGroup_->setExclusive(false);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        optCOM_[i]->setChecked(selected[i]);
    }
    portGroup_->setExclusive(true);
}

void ComFrmDialog::ShowText(ComFrmField which, const std::string& text) {
    // setText does not emit textEdited, so showing a value never sends it back through
    // TextChanged.
    field(which)->setText(Q(text));
}

void ComFrmDialog::ShowSeriesSelection(int index) {
    // Blocking keeps setCurrentIndex from emitting currentIndexChanged while the logic restores a
    // choice.
    const QSignalBlocker quiet(PlcSerialCombo_);
    PlcSerialCombo_->setCurrentIndex(index);
}

void ComFrmDialog::ShowEnabled(ComFrmControl which, bool enabled) {
    control(which)->setEnabled(enabled);
}

// Precondition: any ComFrmControl value not named in the switch is taken as a port index and must
// be below kPortButtonCount.
QWidget* ComFrmDialog::control(ComFrmControl which) const {
    switch (which) {
        case ComFrmControl::PlcSerialCombo:
            return PlcSerialCombo_;
        case ComFrmControl::PlcAddressText:
            return field(ComFrmField::PlcAddressText);
        case ComFrmControl::LowVerText:
            return field(ComFrmField::LowVerText);
        case ComFrmControl::HighVerText:
            return field(ComFrmField::HighVerText);
        case ComFrmControl::FileStartText:
            return field(ComFrmField::FileStartText);
        case ComFrmControl::FileEndText:
            return field(ComFrmField::FileEndText);
        case ComFrmControl::Command1:
            return Command1_;
        case ComFrmControl::Command2:
            return Command2_;
        default:
            break;
    }
    // optCOM0..optCOM7 come first, in order.
    return optCOM_[static_cast<std::size_t>(which)];
}

void ComFrmDialog::closeEvent(QCloseEvent* event) {
    // The logic is told of the unload before the event is accepted, so it runs while the dialog is
    // still shown.
    events_.Form_Unload();
    // Accepted: the dialog hides, which ends its modal loop.
    event->accept();
}

// This does not call QDialog::reject, so Escape alone leaves the dialog open. It closes only if
// the Command1 handler hides it.
void ComFrmDialog::reject() {
    events_.Command1_Click();
}

// The dialog is parented to the given window, and the QPointer turns null if that window destroys
// it first.
QtComFrmView::QtComFrmView(QWidget* parent, ComFrmEvents& events)
    : dialog_(new ComFrmDialog(parent, events)) {}

QtComFrmView::~QtComFrmView() {
    // If the parent already deleted the dialog, data() is null and deleting it does nothing;
    // otherwise this view frees it.
    delete dialog_.data();
}

void QtComFrmView::ShowCaptions(const ComFrmCaptions& captions) {
    // Every forwarding method checks the pointer, so calls made after the dialog is gone are
    // silently dropped.
    if (dialog_) {
        dialog_->ShowCaptions(captions);
    }
}

void QtComFrmView::ShowPortDevices(const std::array<std::string, kPortButtonCount>& devices) {
    if (dialog_) {
        dialog_->ShowPortDevices(devices);
    }
}

void QtComFrmView::ShowPortButtons(const std::array<bool, kPortButtonCount>& selected) {
    if (dialog_) {
        dialog_->ShowPortButtons(selected);
    }
}

void QtComFrmView::ShowText(ComFrmField field, const std::string& text) {
    if (dialog_) {
        dialog_->ShowText(field, text);
    }
}

void QtComFrmView::ShowSeriesSelection(int index) {
    if (dialog_) {
        dialog_->ShowSeriesSelection(index);
    }
}

void QtComFrmView::ShowEnabled(ComFrmControl control, bool enabled) {
    if (dialog_) {
        dialog_->ShowEnabled(control, enabled);
    }
}

void QtComFrmView::ShowDeviceChoice(const PortDeviceChoice& choice) {
    if (dialog_) {
        dialog_->ShowDeviceChoice(choice);
    }
}

void QtComFrmView::ShowLinkOptionCaptions(const LinkOptionCaptions& captions) {
    if (dialog_) {
        dialog_->ShowLinkOptionCaptions(captions);
    }
}

void QtComFrmView::ShowLinkOptions(bool fastTransfer, bool verifyAfterWriting) {
    if (dialog_) {
        dialog_->ShowLinkOptions(fastTransfer, verifyAfterWriting);
    }
}

void QtComFrmView::ShowModal() {
    if (dialog_) {
        // exec blocks until the dialog is hidden, either by Hide from the logic or by an accepted
        // close.
        dialog_->exec();
    }
}

void QtComFrmView::Hide() {
    if (dialog_) {
        // Hiding a dialog that is running exec ends its modal loop, which returns control to the
        // caller of ShowModal.
        dialog_->hide();
    }
}

}  // namespace kq
