// What the main-screen tests share: folders of files on disk, the status line
// and its history, the idle state, buttons, dialog texts and screenshots in
// both themes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/frontend_session.hpp"

namespace zvn::gui {

// Records every text the status line shows, in order, from now on;
// `window.__statuses.length = 0` starts a new record.
inline constexpr const char* RECORD_STATUS = R"JS(
window.__statuses = [];
const line = () => (document.querySelector('[role="status"]') || {}).textContent || '';
let last = null;
const note = () => { const t = line(); if (t !== last) { window.__statuses.push(t); last = t; } };
note();
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
)JS";

class MainScreenFixture : public FrontendTest {
 protected:
  std::filesystem::path make_folder(const std::string& name, const std::vector<std::string>& files) {
    std::filesystem::path folder = temp_dir() / name;
    std::filesystem::create_directories(folder);
    for (const auto& file : files) std::ofstream(folder / file) << "video";
    return folder;
  }

  std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string status() { return execute("return document.querySelector('[role=\"status\"]').textContent;"); }

  bool wait_status(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return wait_for("document.querySelector('[role=\"status\"]').textContent === " + Json(text).dump(), timeout);
  }

  bool wait_status_prefix(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return wait_for("document.querySelector('[role=\"status\"]').textContent.startsWith(" + Json(prefix).dump() + ")",
                    timeout);
  }

  std::vector<std::string> statuses() { return execute("return window.__statuses;").get<std::vector<std::string>>(); }

  // Every dialog closed and no flow running: the Clear button is enabled again.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return wait_for(
        "[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Clear' && !b.disabled)",
        timeout);
  }

  bool enabled(const std::string& text) {
    return execute("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "
                   "arguments[0]); return !!b && !b.disabled;",
                   Json::array({text})) == true;
  }

  // The open dialog's text content (its rendered text is empty while it fades in).
  std::string dialog_text() {
    find("[role=dialog]");
    return execute("return document.querySelector('[role=dialog]').textContent;").get<std::string>();
  }

  // The text of the dialog that the button named `label` opens; closes it again.
  std::string dialog_text_of(const std::string& label) {
    click(find_by_label(label));
    std::string text = dialog_text();
    press_chord({"Escape"});
    wait_for("!document.querySelector('[role=dialog]')");
    return text;
  }
};

}  // namespace zvn::gui
