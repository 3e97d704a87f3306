#pragma once
// What the real-time window tests share: answering the file dialog, a program folder with the
// real language files, and running the event loop until the download has ended.

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/qt/DesktopApp.h"
#include "support/TestSupport.h"

namespace kqtest {

// Chooses a file in the file dialog as soon as it is open, the way an operator can: the full path
// typed into the name box, then Open once the dialog has taken it. Typing does not depend on the
// dialog's listing, which fills in the background. Open is pressed from an event of its own, so
// that should the dialog still answer with a message box of its own (the file not found), this
// timer keeps running, answers the box and chooses the file again, until the dialog has closed.
inline void AnswerFileDialogWith(const QString& path) {
    auto* answer = new QTimer;
    auto seen = std::make_shared<bool>(false);
    auto pressing = std::make_shared<bool>(false);
    QObject::connect(answer, &QTimer::timeout, [answer, path, seen, pressing] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->done(QMessageBox::Ok);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            if (*seen && !*pressing) {  // the dialog has gone: chosen
                answer->stop();
                answer->deleteLater();
            }
            return;
        }
        *seen = true;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr || *pressing) {
            return;
        }
        if (name->text() != path) {
            name->setText(path);
        }
        if (dialog->selectedFiles() == QStringList{path}) {
            *pressing = true;
            QTimer::singleShot(0, dialog, [dialog, pressing] {
                static_cast<QDialog*>(dialog)->accept();  // what Open does
                *pressing = false;
            });
        }
    });
    answer->start(10);
}

// Puts both real language files into a program folder.
inline void CopyLanguageFiles(const TempFolder& folder) {
    for (const char* name : {kq::kChineseLanguageFile, kq::kEnglishLanguageFile}) {
        folder.write(name, ReadFileBytes(LanguageSourceFolder() / name));
    }
}

// Runs the event loop until no download runs any more. The limit only keeps a broken build
// from hanging; nothing waits for a set time.
inline void RunUntilDownloadEnds(kq::DesktopApp& app, int limitMs) {
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!app.application().frmMain.download().Running()) {
            loop.quit();
        }
    });
    watch.start(20);
    QTimer::singleShot(limitMs, &loop, [&loop] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
        loop.quit();
    });
    loop.exec();
}

}  // namespace kqtest
