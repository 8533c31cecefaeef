// A folder far larger than usual, renamed whole from the real window.
#include <fstream>

#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using LargeRenameTest = FrontendTest;

TEST_F(LargeRenameTest, SelectAllRenamesAFolderOfSixtyThousandFilesInOneBatch) {
  constexpr int FILES = 60000;
  // A deep folder: 60,000 jobs with paths this long are more than 40 MB of call.
  fs::path folder = temp_dir() / ("Films " + std::string(200, 'f')) / ("Crime " + std::string(200, 'c')) /
                    ("Michael Mann " + std::string(200, 'm'));
  fs::create_directories(folder);
  // Names told apart by letters only: digits could read as a year and
  // give two files one new name.
  auto word = [](int i) {
    std::string w;
    for (int k = 0; k < 6; ++k, i /= 8) w += "bcdfghjk"[i % 8];
    return w;
  };
  for (int i = 0; i < FILES; ++i) std::ofstream(folder / ("Heat " + word(i) + ".1995.mkv"));
  set_dialog_answers(Json::array({folder.string()}));
  start();
  press_chord({"Control", "o"});
  ASSERT_TRUE(wait_for("(document.querySelector('[role=\"status\"]').textContent || '').startsWith('Ready — ')", 120s));
  // Every text the status line shows from here on.
  execute(R"JS(window.__statuses = [];
    const line = () => (document.querySelector('[role="status"]') || {}).textContent || '';
    new MutationObserver(() => { const t = line(); if (window.__statuses.at(-1) !== t) window.__statuses.push(t); })
      .observe(document.body, { subtree: true, childList: true, characterData: true });)JS");
  click(find_by_text("button", "Select All"));
  click(find_by_text("button", "Rename Selection"));
  // The batch is one call whose results are counted; then the folder is scanned again.
  ASSERT_TRUE(wait_for("window.__statuses.includes('Renaming 60000 files…') && "
                       "window.__statuses.at(-1).startsWith('Ready — ')",
                       120s))
      << execute("return window.__statuses;");
  EXPECT_EQ(execute("return window.__statuses.at(-1);"), "Ready — 60000 files found · 0 matched · 60000 unmatched");
  int renamed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) renamed += entry.path().filename().string().ends_with(" (1995).mkv");
  EXPECT_EQ(renamed, FILES);
  EXPECT_TRUE(fs::exists(folder / ("Heat " + word(FILES - 1) + " (1995).mkv")));
}

}  // namespace
}  // namespace zvn::gui
