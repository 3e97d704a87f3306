#include "app/qt/MainWindow.h"

#include <QAction>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "ui/qt/ComFrmDialog.h"

namespace kq {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    memFileOpen_ = menuBar()->addAction(QString());
    memDownSet_ = menuBar()->addAction(QString());
    memDownLoad_ = menuBar()->addAction(QString());
    memFileOpen_->setObjectName("memFileOpen");
    memDownSet_->setObjectName("memDownSet");
    memDownLoad_->setObjectName("memDownLoad");

    txtMain_ = new QPlainTextEdit(this);
    txtMain_->setObjectName("txtMain");
    txtMain_->setReadOnly(true);
    txtMain_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtMain_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtMain_->setMinimumSize(0, 0);
    setCentralWidget(txtMain_);
    setMinimumSize(0, 0);
    resize(720, 460);
}

void MainWindow::OnMenu(MenuId menu, std::function<void()> command) {
    connect(action(menu), &QAction::triggered, this, [command = std::move(command)] { command(); });
}

void MainWindow::ShowCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void MainWindow::ShowMenu(MenuId menu, const MenuCommand& command) {
    QAction* item = action(menu);
    item->setText(QString::fromStdString(command.caption));
    item->setEnabled(command.enabled);
}

void MainWindow::ShowLog(const std::string& text) {
    txtMain_->setPlainText(LogDisplayText(text));
    // Keep the newest entry in view.
    QScrollBar* bar = txtMain_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

std::unique_ptr<ComFrmView> MainWindow::CreateComFrmView(ComFrmEvents& events) {
    return std::make_unique<QtComFrmView>(this, events);
}

QAction* MainWindow::action(MenuId menu) const {
    switch (menu) {
        case MenuId::FileOpen:
            return memFileOpen_;
        case MenuId::DownSet:
            return memDownSet_;
        case MenuId::DownLoad:
            break;
    }
    return memDownLoad_;
}

QString LogDisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QChar('\r'), QChar('\n'));
    shown.replace(QChar('\b'), QChar(' '));
    // The log's text ends with the newest entry's line end; no empty line is shown after it.
    if (shown.endsWith(QChar('\n'))) {
        shown.chop(1);
    }
    return shown;
}

}  // namespace kq
