#pragma once
// What the real-time window tests share: answering the file dialog, a program folder with the
// real language files, and running the event loop until the download has ended.

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include "app/qt/DesktopApp.h"
#include "support/TestSupport.h"

namespace kqtest {

// Chooses a file in the file dialog as soon as it is open, as the Open button does.
inline void AnswerFileDialogWith(const QString& path) {
    auto* answer = new QTimer;
    QObject::connect(answer, &QTimer::timeout, [answer, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        answer->stop();
        answer->deleteLater();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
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
