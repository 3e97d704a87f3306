#pragma once
// Stand-ins for the windows' outside world that record what the logic did.

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/MainView.h"
#include "engine/Pause.h"
#include "engine/TickTimers.h"

namespace kqtest {

// Records what the main window's logic last told its view.
class RecordingMainView final : public kq::MainView {
  public:
    void ShowCaption(const std::string& caption) override { this->caption = caption; }
    void ShowMenu(kq::MenuId menu, const kq::MenuCommand& command) override {
        menus[static_cast<int>(menu)] = command;
    }
    void ShowLog(const std::string& text) override {
        log = text;
        ++logUpdates;
    }

    std::string caption;
    std::array<kq::MenuCommand, 3> menus;
    std::string log;
    int logUpdates = 0;
};

class RecordingMessageBox final : public kq::MessageBox {
  public:
    void Show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Answers each use of the file dialog with the next scripted path ("" once the script is done).
class ScriptedFileDialog final : public kq::FileDialog {
  public:
    std::string ShowOpen(const std::string& title, const std::string& fileType,
                         const std::string& initialLocation) override {
        calls.push_back({title, fileType, initialLocation});
        if (answers.empty()) {
            return "";
        }
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }

    struct Call {
        std::string title, fileType, initialLocation;
    };
    std::deque<std::string> answers;
    std::vector<Call> calls;
};

// Timers that only remember their state; for tests that run no ticks.
class StillTimers final : public kq::TickTimers {
  public:
    void SetEnabled(kq::TickTimer timer, bool enabled) override {
        enabled_[static_cast<int>(timer)] = enabled;
    }
    bool Enabled(kq::TickTimer timer) const override { return enabled_[static_cast<int>(timer)]; }
    void SetInterval(kq::TickTimer timer, int milliseconds) override {
        interval[static_cast<int>(timer)] = milliseconds;
    }
    std::array<int, 3> interval{};

  private:
    std::array<bool, 3> enabled_{};
};

class RecordingPause final : public kq::Pause {
  public:
    void Sleep(int milliseconds) override { pauses.push_back(milliseconds); }
    std::vector<int> pauses;
};

}  // namespace kqtest
