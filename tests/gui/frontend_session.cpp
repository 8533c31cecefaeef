/*
 * Helpers that drive the program's window through WebDriver for the GUI tests. A test first calls
 * write_settings and set_dialog_answers, which only write the settings file or record environment
 * values, then start exactly once, which launches the program with the fake TMDB addresses and
 * waits for the page. Afterwards the finders, wait_for, clicks and key chords all go through
 * execute or the driver, which throws until start has run. find, find_by_text and find_by_label
 * share found_or_throw, which polls a script every 30 ms until it returns an element or the
 * timeout passes. TearDown saves a screenshot of a failed test and ends the program by releasing
 * the driver.
 */
#include "gui/frontend_session.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zvn::gui {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- FrontendTest ----

void FrontendTest::TearDown() {
  if (HasFailure()) {
    // A screenshot is tried only if the program was started, and its failure is swallowed so that
    // it cannot hide the test's own failure.
    report_failed_test(home_);
    if (driver_) {
      try {
        save_screenshot(std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                        "." + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".failed");
      } catch (const std::exception&) {
      }
    }
  }
  driver_.reset();
}

void FrontendTest::write_settings(const Json& settings) {
  fs::create_directories(data_folder());
  fs::path file = data_folder() / "settings.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << settings.dump(2);
  // The settings file is left readable and writable by its owner only.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void FrontendTest::set_dialog_answers(const Json& answers) {
  if (!answers.is_array()) throw std::invalid_argument("the dialog answers are a JSON array");
  env_["ZVN_DIALOG_ANSWERS"] = answers.dump();
}

void FrontendTest::start(std::chrono::milliseconds timeout) {
  // The driver holds one running program, so a second start is refused.
  if (driver_) throw std::logic_error("start() is called once per test");
  auto env = env_;
  env["ZVN_OPENER_LOG"] = opener_log_path().string();
  env["ZVN_TMDB_API_BASE"] = tmdb_->api_base();
  env["ZVN_TMDB_IMAGE_BASE"] = tmdb_->image_base();
  // Nothing may reach a real service; a test may point the model server at a fake of its own.
  env.emplace("ZVN_MODEL_SERVER_BASE", tmdb_->base_url() + "/model");
  env["ZVN_CRASH_ENDPOINT"] = tmdb_->base_url() + "/crash";
  driver_ = std::make_unique<WebDriver>(home_, std::vector<std::string>{}, env, launch_);
  driver_->wait_page_ready(timeout);
}

WebDriver& FrontendTest::driver() {
  if (!driver_) throw std::logic_error("the program is not started: call start() first");
  return *driver_;
}

void FrontendTest::kill_page_process() {
  // expect_page_end is called before any web process is killed; with no web process the call
  // throws instead of killing nothing.
  expect_page_end();
  std::vector<pid_t> web = driver().web_processes();
  if (web.empty()) throw std::runtime_error("the program has no web process");
  for (pid_t pid : web) ::kill(pid, SIGKILL);
}

fs::path FrontendTest::temp_dir() const {
  fs::path dir = home_.root() / "work";
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> FrontendTest::opener_log() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(opener_log_path()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FrontendTest::characters_out_of_order(const Json& element_ref) {
  // Measures each character's box in order; a character on the same line (tops within 2 px) whose
  // left edge lies more than 0.5 px left of the previous one is drawn out of reading order and is
  // collected, while zero-width characters are skipped.
  return execute(R"JS(
    const walker = document.createTreeWalker(arguments[0], NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    let last = null, bad = [];
    for (let node; (node = walker.nextNode());) {
      for (let i = 0; i < node.length; i++) {
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width === 0) continue;
        if (last && Math.abs(r.top - last.top) < 2 && r.left < last.left - 0.5) bad.push(node.data[i]);
        last = r;
      }
    }
    return bad.join('');
  )JS",
                 Json::array({element_ref}));
}

Element FrontendTest::found_or_throw(const std::string& what, const std::string& script, const Json& args,
                                     std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Json found = execute(script, args);
    if (found.is_object() && found.contains(ELEMENT_KEY)) return Element{found[ELEMENT_KEY].get<std::string>()};
    // The deadline is checked only after a try, so even a zero timeout runs the script once.
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no element " + what);
    std::this_thread::sleep_for(30ms);
  }
}

Element FrontendTest::find_by_text(const std::string& css, const std::string& text,
                                   std::chrono::milliseconds timeout) {
  // Runs of whitespace in the text become one space and the ends are trimmed before the exact
  // comparison.
  return found_or_throw(css + " with the text \"" + text + "\"",
                        "const [css, text] = arguments;"
                        "const norm = (s) => s.replace(/\\s+/g, ' ').trim();"
                        "return [...document.querySelectorAll(css)].find((e) => norm(e.textContent) === text) || null;",
                        Json::array({css, text}), timeout);
}

Element FrontendTest::find_by_label(const std::string& label, std::chrono::milliseconds timeout) {
  // A matching aria-label wins; a title counts only on an element that has no aria-label at all.
  return found_or_throw("labelled \"" + label + "\"",
                        "const [label] = arguments;"
                        "const all = [...document.querySelectorAll('[aria-label], [title]')];"
                        "return all.find((e) => e.getAttribute('aria-label') === label)"
                        "  || all.find((e) => !e.hasAttribute('aria-label') && e.getAttribute('title') === label)"
                        "  || null;",
                        Json::array({label}), timeout);
}

Element FrontendTest::find(const std::string& css, std::chrono::milliseconds timeout) {
  return found_or_throw("matching " + css, "return document.querySelector(arguments[0]);", Json::array({css}),
                        timeout);
}

std::size_t FrontendTest::count(const std::string& css) {
  return execute("return document.querySelectorAll(arguments[0]).length;", Json::array({css})).get<std::size_t>();
}

void FrontendTest::click(const Element& element) { driver().click(element.id); }

void FrontendTest::double_click(const Element& element) {
  // One pointer moves to the element's centre and presses the first button twice with no pause,
  // giving WebDriver's form of a double click.
  Json pointer = {{"type", "pointer"},
                  {"id", "mouse"},
                  {"parameters", {{"pointerType", "mouse"}}},
                  {"actions",
                   {{{"type", "pointerMove"}, {"origin", element.ref()}, {"x", 0}, {"y", 0}, {"duration", 0}},
                    {{"type", "pointerDown"}, {"button", 0}},
                    {{"type", "pointerUp"}, {"button", 0}},
                    {{"type", "pointerDown"}, {"button", 0}},
                    {{"type", "pointerUp"}, {"button", 0}}}}};
  driver().perform_actions(Json::array({pointer}));
}

void FrontendTest::type_text(const Element& element, const std::string& text) {
  driver().send_keys(element.id, text);
}

namespace {

// WebDriver's code points for the named keys.
std::string key_value(const std::string& name) {
  static const std::map<std::string, std::string> KEYS = {
      {"Control", "\uE009"}, {"Shift", "\uE008"},     {"Alt", "\uE00A"},       {"Meta", "\uE03D"},
      {"Enter", "\uE007"},   {"Escape", "\uE00C"},    {"Tab", "\uE004"},       {"Backspace", "\uE003"},
      {"Delete", "\uE017"},  {"Space", "\uE00D"},     {"ArrowUp", "\uE013"},   {"ArrowDown", "\uE015"},
      {"ArrowLeft", "\uE012"}, {"ArrowRight", "\uE014"}, {"Home", "\uE011"},   {"End", "\uE010"},
      {"PageUp", "\uE00E"},  {"PageDown", "\uE00F"},  {"F1", "\uE031"},        {"F2", "\uE032"},
      {"F3", "\uE033"},      {"F4", "\uE034"},        {"F5", "\uE035"},        {"F6", "\uE036"},
      {"F7", "\uE037"},      {"F8", "\uE038"},        {"F9", "\uE039"},        {"F10", "\uE03A"},
      {"F11", "\uE03B"},     {"F12", "\uE03C"}};
  auto it = KEYS.find(name);
  if (it != KEYS.end()) return it->second;
  // One character (one UTF-8 sequence).
  auto lead = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
  // The length a UTF-8 sequence has from its lead byte: "é" is C3 A9, and C3 < E0 gives 2, so a
  // name must be one whole character or one of the names above.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  if (name.empty() || name.size() != length) throw std::invalid_argument("unknown key name: " + name);
  return name;
}

}  // namespace

// Keys go down in the order given and come up in reverse: {"Control", "o"} presses Control, then
// o, then releases o, then Control.
void FrontendTest::press_chord(std::initializer_list<std::string> keys) {
  Json actions = Json::array();
  std::vector<std::string> values;
  for (const auto& k : keys) values.push_back(key_value(k));
  for (const auto& v : values) actions.push_back({{"type", "keyDown"}, {"value", v}});
  for (auto it = values.rbegin(); it != values.rend(); ++it) actions.push_back({{"type", "keyUp"}, {"value", *it}});
  driver().perform_actions(Json::array({Json{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}));
}

std::string FrontendTest::text_of(const Element& element) { return driver().element_text(element.id); }

bool FrontendTest::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The "!!" turns any value into a boolean, so an element or null answers the test too.
  const std::string script = "return !!(" + expression + ");";
  for (;;) {
    if (execute(script).get<bool>()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(30ms);
  }
}

Json FrontendTest::execute(const std::string& script, const Json& args) { return driver().execute(script, args); }

fs::path FrontendTest::save_screenshot(const std::string& name) {
  // The driver settles before the screenshot is taken.
  driver().settle();
  fs::path dir = fs::path(ZVN_GUI_OUTPUT_DIR) / "screenshots";
  fs::create_directories(dir);
  fs::path file = dir / (name + ".png");
  std::string png = driver().screenshot_png();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << png;
  return file;
}

void FrontendTest::screenshot_both_themes(const std::string& name) {
  for (const char* theme : {"dark", "light"}) {
    // The theme is changed only through the root's class, so nothing is saved to the settings.
    execute("const r = document.documentElement; r.classList.remove('light', 'dark'); r.classList.add(arguments[0]);",
            Json::array({theme}));
    // Saved once the colour transitions the class started have ended.
    save_screenshot(name + "-" + theme);
  }
}

}  // namespace zvn::gui
