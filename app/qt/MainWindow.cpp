#include "app/qt/MainWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/qt/ComFrmDialog.h"

namespace kq {

namespace {

// The status area redraws its times this often while a download runs, so that a time shown in
// whole seconds is never more than half a second behind and never skips a second; at rest it
// sleeps. Each step of the download redraws it as well.
constexpr int kStatusRedrawMs = 500;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A label of the status area: its text, hidden while it has none.
void ShowText(QLabel* label, const std::string& text) {
    label->setText(Q(text));
    label->setVisible(!text.empty());
}

QLabel* NewLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setVisible(false);
    return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    memFileOpen_ = menuBar()->addAction(QString());
    memDownSet_ = menuBar()->addAction(QString());
    memDownLoad_ = menuBar()->addAction(QString());
    memFileOpen_->setObjectName("memFileOpen");
    memDownSet_->setObjectName("memDownSet");
    memDownLoad_->setObjectName("memDownLoad");
    memFileOpen_->setShortcut(QKeySequence::Open);
    memDownSet_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::Key_F2)});
    // The download command starts and stops; its keys do one each, so that F5 pressed twice
    // does not stop the download it has just started.
    auto* startKey = new QAction(this);
    startKey->setObjectName("startKey");
    startKey->setShortcut(Qt::Key_F5);
    connect(startKey, &QAction::triggered, this, [this] { Run(WindowCommand::StartKey); });
    auto* stopKey = new QAction(this);
    stopKey->setObjectName("stopKey");
    stopKey->setShortcut(Qt::Key_Escape);
    connect(stopKey, &QAction::triggered, this, [this] { Run(WindowCommand::StopKey); });
    addActions({startKey, stopKey});

    txtMain_ = new QPlainTextEdit(this);
    txtMain_->setObjectName("txtMain");
    txtMain_->setReadOnly(true);
    txtMain_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long lines wrap at the view's width, a device path or a file path inside a word as well,
    // so no part of a line hides behind a scroll bar.
    txtMain_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtMain_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txtMain_->setMinimumSize(0, 0);
    txtMain_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtMain_, &QWidget::customContextMenuRequested, this, &MainWindow::ShowLogMenu);

    copyAction_ = new QAction(this);
    copyAction_->setObjectName("logCopy");
    copyAction_->setShortcut(QKeySequence::Copy);
    connect(copyAction_, &QAction::triggered, txtMain_, &QPlainTextEdit::copy);
    selectAllAction_ = new QAction(this);
    selectAllAction_->setObjectName("logSelectAll");
    selectAllAction_->setShortcut(QKeySequence::SelectAll);
    connect(selectAllAction_, &QAction::triggered, txtMain_, &QPlainTextEdit::selectAll);
    saveLogAction_ = new QAction(this);
    saveLogAction_->setObjectName("saveLogAs");
    connect(saveLogAction_, &QAction::triggered, this, [this] { Run(WindowCommand::SaveLogAs); });
    openLogFolderAction_ = new QAction(this);
    openLogFolderAction_->setObjectName("openLogFolder");
    connect(openLogFolderAction_, &QAction::triggered, this,
            [this] { Run(WindowCommand::OpenLogFolder); });
    aboutAction_ = new QAction(this);
    aboutAction_->setObjectName("about");
    connect(aboutAction_, &QAction::triggered, this, [this] { Run(WindowCommand::About); });

    auto* central = new QWidget(this);
    central->setObjectName("centralArea");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(txtMain_, 1);
    column->addWidget(CreateStatusArea());
    setCentralWidget(central);
    setMinimumSize(0, 0);
    resize(720, 460);

    statusTimer_.setInterval(kStatusRedrawMs);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { Run(WindowCommand::RedrawStatus); });
}

// Below the log: the phase and the page or block count, the wait or the pause's count-down,
// the elapsed time and the time left; the progress bar with the about button; a line for the
// hint while the PLC does not answer, and one for the warning after a download left the PLC
// erased.
QWidget* MainWindow::CreateStatusArea() {
    auto* area = new QWidget(this);
    area->setObjectName("statusArea");
    // Narrowed with the window rather than holding it wide.
    area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);

    statusPhase_ = NewLabel(area, "statusPhase");
    QFont bold = statusPhase_->font();
    bold.setBold(true);
    statusPhase_->setFont(bold);
    statusBlocks_ = NewLabel(area, "statusBlocks");
    statusWait_ = NewLabel(area, "statusWait");
    statusElapsed_ = NewLabel(area, "statusElapsed");
    statusTimeLeft_ = NewLabel(area, "statusTimeLeft");
    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    line->addWidget(statusPhase_);
    line->addWidget(statusBlocks_);
    line->addWidget(statusWait_);
    line->addStretch(1);
    line->addWidget(statusElapsed_);
    line->addWidget(statusTimeLeft_);
    grid->addLayout(line, 0, 0, 1, 2);

    statusProgress_ = new QProgressBar(area);
    statusProgress_->setObjectName("statusProgress");
    statusProgress_->setRange(0, 1000);
    statusProgress_->setValue(0);
    statusProgress_->setFormat(QStringLiteral("%p%"));
    aboutButton_ = new QToolButton(area);
    aboutButton_->setObjectName("aboutButton");
    aboutButton_->setAutoRaise(true);
    connect(aboutButton_, &QToolButton::clicked, this, [this] { Run(WindowCommand::About); });
    grid->addWidget(statusProgress_, 1, 0);
    grid->addWidget(aboutButton_, 1, 1);

    statusHint_ = NewLabel(area, "statusHint");
    statusHint_->setWordWrap(true);
    statusWarning_ = NewLabel(area, "statusWarning");
    statusWarning_->setWordWrap(true);
    statusWarning_->setFont(bold);
    grid->addWidget(statusHint_, 2, 0, 1, 2);
    grid->addWidget(statusWarning_, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    return area;
}

void MainWindow::OnMenu(MenuId menu, std::function<void()> command) {
    connect(action(menu), &QAction::triggered, this, [command = std::move(command)] { command(); });
}

void MainWindow::OnCommand(WindowCommand which, std::function<void()> command) {
    commands_[static_cast<std::size_t>(which)] = std::move(command);
}

void MainWindow::Run(WindowCommand which) const {
    if (const auto& command = commands_[static_cast<std::size_t>(which)]) {
        command();
    }
}

// A menu of its own, opened without a loop of its own: a menu that waited for its choice inside
// a pause of the download would hold the pause open.
void MainWindow::ShowLogMenu(const QPoint& at) {
    auto* menu = new QMenu(this);
    menu->setObjectName("logMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    copyAction_->setEnabled(txtMain_->textCursor().hasSelection());
    menu->addAction(copyAction_);
    menu->addAction(selectAllAction_);
    menu->addSeparator();
    menu->addAction(saveLogAction_);
    menu->addAction(openLogFolderAction_);
    menu->addSeparator();
    menu->addAction(aboutAction_);
    menu->popup(txtMain_->viewport()->mapToGlobal(at));
}

void MainWindow::ShowStatus(const StatusView& status) {
    const ProgressTexts& t = status.texts;
    ShowText(statusPhase_, t.phase);
    ShowText(statusBlocks_, t.blocks);
    ShowText(statusWait_, t.wait);
    ShowText(statusElapsed_, t.elapsed);
    ShowText(statusTimeLeft_, t.timeLeft);
    ShowText(statusHint_, t.hint);
    ShowText(statusWarning_, t.warning);
    statusProgress_->setValue(t.permille);
    // The warning colour: the dark red of an error.
    const QString warning = status.warning ? QStringLiteral("color: #b00020;") : QString();
    if (statusPhase_->styleSheet() != warning) {
        statusPhase_->setStyleSheet(warning);
        statusWarning_->setStyleSheet(warning);
    }
    for (QAction* item : {saveLogAction_, openLogFolderAction_, aboutAction_}) {
        item->setEnabled(!status.pausing);
    }
    aboutButton_->setEnabled(!status.pausing);
    if (status.live && !statusTimer_.isActive()) {
        statusTimer_.start();
    } else if (!status.live) {
        statusTimer_.stop();
    }
}

void MainWindow::ShowWindowTexts(const WindowTexts& texts) {
    copyAction_->setText(Q(texts.copy));
    selectAllAction_->setText(Q(texts.selectAll));
    saveLogAction_->setText(Q(texts.saveLogAs));
    openLogFolderAction_->setText(Q(texts.openLogFolder));
    aboutAction_->setText(Q(texts.about));
    aboutButton_->setText(Q(texts.about));
}

bool MainWindow::OpenFolder(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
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
