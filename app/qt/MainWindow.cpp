#include "app/qt/MainWindow.h"

#include <QAction>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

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
    // Long lines wrap at the view's width, a device path or a file path inside a word as well,
    // so no part of a line hides behind a scroll bar.
    txtMain_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtMain_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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

// The whole text is replaced at every entry. An operator's selection is carried over onto the
// same text (which moves up when the oldest entry drops out of the window); without one the
// view keeps the newest entry in sight.
void MainWindow::ShowLog(const std::string& text) {
    const QString shown = LogDisplayText(text);
    const QTextCursor before = txtMain_->textCursor();
    int anchor = 0;
    int position = 0;
    if (before.hasSelection()) {
        const int shift = DroppedFromFront(txtMain_->toPlainText(), shown);
        const int length = static_cast<int>(shown.size());
        anchor = std::clamp(before.anchor() - shift, 0, length);
        position = std::clamp(before.position() - shift, 0, length);
    }
    txtMain_->setPlainText(shown);
    // Nothing selected, or the selected text has left the window with its entry.
    if (anchor == position) {
        QScrollBar* bar = txtMain_->verticalScrollBar();
        bar->setValue(bar->maximum());
        return;
    }
    QTextCursor after = txtMain_->textCursor();
    after.setPosition(anchor);
    after.setPosition(position, QTextCursor::KeepAnchor);
    txtMain_->setTextCursor(after);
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

int DroppedFromFront(const QString& before, const QString& after) {
    for (qsizetype dropped = 0; dropped <= before.size(); ++dropped) {
        const QStringView kept = QStringView(before).mid(dropped);
        if (after.startsWith(kept)) {
            return static_cast<int>(dropped);
        }
    }
    return static_cast<int>(before.size());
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
