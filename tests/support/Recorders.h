#pragma once
// Stand-ins for the windows' outside world that record what the logic did.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/MainView.h"
#include "engine/Pause.h"
#include "engine/TickTimers.h"
#include "ui/ComFrmView.h"

namespace kqtest {

// What the operator does while the settings dialog is shown modally.
using DialogScript = std::function<void(kq::ComFrmEvents& dialog)>;

// Records what the settings dialog's logic last told its view. Each modal showing runs the next
// scripted operator action, if any, and then returns, as a real dialog returns once hidden.
class RecordingComFrmView final : public kq::ComFrmView {
  public:
    RecordingComFrmView(kq::ComFrmEvents& events, RecordingComFrmView*& current,
                        std::deque<DialogScript>& scripts)
        : events(events), current_(current), scripts_(scripts) {
        current_ = this;
    }
    ~RecordingComFrmView() override {
        if (current_ == this) {
            current_ = nullptr;
        }
    }

    void ShowCaptions(const kq::ComFrmCaptions& c) override { captions = c; }
    void ShowPortDevices(const std::array<std::string, kq::kPortButtonCount>& d) override {
        devices = d;
    }
    void ShowPortButtons(const std::array<bool, kq::kPortButtonCount>& selected) override {
        ports = selected;
    }
    void ShowText(kq::ComFrmField field, const std::string& text) override {
        texts[static_cast<int>(field)] = text;
    }
    void ShowSeriesSelection(int index) override { series = index; }
    void ShowEnabled(kq::ComFrmControl control, bool on) override {
        enabled[static_cast<int>(control)] = on;
    }
    void ShowDeviceChoice(const kq::PortDeviceChoice& choice) override { deviceChoice = choice; }
    void ShowLinkOptionCaptions(const kq::LinkOptionCaptions& c) override { linkCaptions = c; }
    void ShowLinkOptions(bool fast, bool verify) override { linkOptions = {fast, verify}; }
    void ShowModal() override {
        ++modalShows;
        shown = true;
        if (!scripts_.empty()) {
            DialogScript script = std::move(scripts_.front());
            scripts_.pop_front();
            script(events);
        }
        shown = false;
    }
    void Hide() override {
        ++hides;
        shown = false;
    }

    kq::ComFrmEvents& events;
    kq::ComFrmCaptions captions;
    std::array<std::string, kq::kPortButtonCount> devices;
    std::array<bool, kq::kPortButtonCount> ports{};
    std::array<std::string, kq::kComFrmFieldCount> texts;
    int series = -2;  // nothing drawn yet
    std::array<bool, kq::kComFrmControlCount> enabled{};
    kq::PortDeviceChoice deviceChoice;
    kq::LinkOptionCaptions linkCaptions;
    std::array<bool, 2> linkOptions{};  // fast transfer, verify after writing
    bool shown = false;
    int modalShows = 0;
    int hides = 0;

  private:
    RecordingComFrmView*& current_;
    std::deque<DialogScript>& scripts_;
};

// Records what the main window's logic last told its view.
class RecordingMainView final : public kq::MainView {
  public:
    void ShowCaption(const std::string& caption) override { this->caption = caption; }
    void ShowMenu(kq::MenuId menu, const kq::MenuCommand& command) override {
        menus[static_cast<int>(menu)] = command;
    }
    void LogEntryAdded(const std::string& entry) override { entries.push_back(entry); }
    void ShowProgress(const kq::DownloadProgress& p) override { progress.push_back(p); }
    void ShowStatus(const kq::StatusView& s) override { statuses.push_back(s); }
    void ShowWindowTexts(const kq::WindowTexts& t) override { windowTexts = t; }
    bool OpenFolder(const std::string& path) override {
        foldersOpened.push_back(path);
        return folderOpens;
    }
    void ShowLog(const std::string& text) override {
        log = text;
        ++logUpdates;
    }
    std::unique_ptr<kq::ComFrmView> CreateComFrmView(kq::ComFrmEvents& events) override {
        ++comFrmViewsCreated;
        return std::make_unique<RecordingComFrmView>(events, comFrm, dialogScripts);
    }

    std::string caption;
    std::array<kq::MenuCommand, 3> menus;
    std::string log;
    int logUpdates = 0;
    std::vector<std::string> entries;            // every entry ever added, oldest first
    std::vector<kq::DownloadProgress> progress;  // every progress record announced, oldest first
    std::vector<kq::StatusView> statuses;        // every status shown, oldest first
    kq::WindowTexts windowTexts;
    std::vector<std::string> foldersOpened;
    bool folderOpens = true;  // what OpenFolder answers
    // The settings dialog's view while it exists, and how many were created.
    RecordingComFrmView* comFrm = nullptr;
    int comFrmViewsCreated = 0;
    // The operator's actions for the next modal showings of the settings dialog.
    std::deque<DialogScript> dialogScripts;
};

class RecordingMessageBox final : public kq::MessageBox {
  public:
    void Show(kq::MessageKind kind, const std::string& text) override {
        shown.push_back(text);
        kinds.push_back(kind);
    }
    std::vector<std::string> shown;
    std::vector<kq::MessageKind> kinds;  // the kind of each message shown
};

// Answers each use of the file dialog with the next scripted path; "" (cancelled) once the script
// is done. The save dialog has a script of its own.
class ScriptedFileDialog final : public kq::FileDialog {
  public:
    std::string ShowSave(const std::string& title, const std::vector<std::string>& fileTypes,
                         const std::string& initialLocation) override {
        saveCalls.push_back({title, fileTypes, initialLocation});
        if (saveAnswers.empty()) {
            return "";
        }
        std::string answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    std::string ShowOpen(const std::string& title, const std::vector<std::string>& fileTypes,
                         const std::string& initialLocation) override {
        calls.push_back({title, fileTypes, initialLocation});
        if (answers.empty()) {
            return "";
        }
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }

    struct Call {
        std::string title;
        std::vector<std::string> fileTypes;
        std::string initialLocation;
    };
    std::deque<std::string> answers;
    std::vector<Call> calls;
    std::deque<std::string> saveAnswers;
    std::vector<Call> saveCalls;
};

// Timers that only remember their state; for tests that run no ticks.
class StillTimers final : public kq::TickTimers {
  public:
    void OnTick(kq::TickTimer, std::function<void()>) override {}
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
