#pragma once
// The download settings dialog on screen. It draws what the dialog's logic tells it and
// forwards the operator's clicks, choices and typing; it decides nothing itself.

#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>

#include "ui/ComFrmView.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kq {

class ComFrmDialog final : public QDialog {
    Q_OBJECT
  public:
    ComFrmDialog(QWidget* parent, ComFrmEvents& events);

    void ShowCaptions(const ComFrmCaptions& captions);
    void ShowPortDevices(const std::array<std::string, kPortButtonCount>& devices);
    void ShowPortButtons(const std::array<bool, kPortButtonCount>& selected);
    void ShowText(ComFrmField field, const std::string& text);
    void ShowSeriesSelection(int index);
    void ShowEnabled(ComFrmControl control, bool enabled);
    void ShowDeviceChoice(const PortDeviceChoice& choice);
    void ShowLinkOptionCaptions(const LinkOptionCaptions& captions);
    void ShowLinkOptions(bool fastTransfer, bool verifyAfterWriting);

  protected:
    // The window's close control unloads the dialog; its owner drops it after the modal loop.
    void closeEvent(QCloseEvent* event) override;
    // Escape is the Cancel button's key.
    void reject() override;

  private:
    QLineEdit* field(ComFrmField which) const { return fields_[static_cast<std::size_t>(which)]; }
    QWidget* control(ComFrmControl which) const;
    void AlignAddressGroups();

    ComFrmEvents& events_;
    std::array<QRadioButton*, kPortButtonCount> optCOM_{};
    QButtonGroup* portGroup_;
    QComboBox* PlcSerialCombo_;
    std::array<QLineEdit*, kComFrmFieldCount> fields_{};
    QGroupBox* Frame1_;
    QGroupBox* Frame2_;
    QGroupBox* Frame3_;
    QLabel* Label3_;
    std::array<QLabel*, kComFrmFieldCount> captionLabels_{};  // Label1, 4, 6, 8, 9
    std::array<QLabel*, kComFrmFieldCount> hexLabels_{};      // Label7, 2, 5, 10, 11
    QPushButton* Command1_;
    QPushButton* Command2_;
    // The two address groups, whose columns line up as if they were one grid.
    QGridLayout* addresses_;
    QGridLayout* range_;
    QLabel* portDeviceLabel_;
    QComboBox* portDeviceCombo_;
    QLabel* portDeviceState_;
    QGroupBox* linkFrame_;
    QCheckBox* fastTransfer_;
    QCheckBox* verifyAfterWriting_;
};

// The dialog as its logic holds it. The dialog is a child of the main window, so that it stays
// over it; should the window go first and take the dialog with it, this view is left drawing
// nothing instead of deleting it twice.
class QtComFrmView final : public ComFrmView {
  public:
    QtComFrmView(QWidget* parent, ComFrmEvents& events);
    ~QtComFrmView() override;
    QtComFrmView(const QtComFrmView&) = delete;
    QtComFrmView& operator=(const QtComFrmView&) = delete;

    void ShowCaptions(const ComFrmCaptions& captions) override;
    void ShowPortDevices(const std::array<std::string, kPortButtonCount>& devices) override;
    void ShowPortButtons(const std::array<bool, kPortButtonCount>& selected) override;
    void ShowText(ComFrmField field, const std::string& text) override;
    void ShowSeriesSelection(int index) override;
    void ShowEnabled(ComFrmControl control, bool enabled) override;
    void ShowDeviceChoice(const PortDeviceChoice& choice) override;
    void ShowLinkOptionCaptions(const LinkOptionCaptions& captions) override;
    void ShowLinkOptions(bool fastTransfer, bool verifyAfterWriting) override;
    void ShowModal() override;
    void Hide() override;

  private:
    QPointer<ComFrmDialog> dialog_;
};

}  // namespace kq
