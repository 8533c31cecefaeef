// What a hostile page may try through the bridge and the plugins: names with
// lone surrogates, texts with NULs, control characters in paths and
// addresses, huge or odd bodies, replaced built-ins, navigation away, and the
// page's own alert and confirm.
#include <fstream>
#include <thread>

#include "gui/frontend_session.hpp"

namespace zvn::gui {
namespace {

using namespace std::chrono_literals;
using HardeningTest = FrontendTest;

const std::string REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
const std::string NUL(1, '\0');

TEST_F(HardeningTest, NamesReachTheDispatcherAndThePermissionCheckAsSent) {
  start();
  const std::string denied = " not allowed: no permission of the window \"main\" grants it";
  struct Case {
    const char* call;
    std::string rejection;
  };
  const Case cases[] = {
      {"invoke('get_settings\\uD800', {})", "Command get_settings" + REPLACEMENT + " not found"},
      {"invoke('get_\\uDC00settings', {})", "Command get_" + REPLACEMENT + "settings not found"},
      {"invoke('plugin:app|version\\uD800', {})", "plugin:app|version" + REPLACEMENT + denied},
      {"invoke('plugin:dialog\\uDBFF|open', {})", "Command plugin:dialog" + REPLACEMENT + "|open not found"},
      {"invoke('get_settings\\u0000x', {})", "Command get_settings" + NUL + "x not found"},
      {"invoke('plugin:app|version\\u0000', {})", "plugin:app|version" + NUL + denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(driver().invoke_script(c.call), Json({{"err", c.rejection}}));
  }
  // A well-formed pair is a character like any other.
  EXPECT_EQ(driver().invoke_script("invoke('get_settings\\uD83C\\uDFAC', {})"),
            Json({{"err", "Command get_settings\xF0\x9F\x8E\xAC not found"}}));
}

TEST_F(HardeningTest, RejectionTextsArriveWholeAsStrings) {
  start();
  EXPECT_EQ(driver().invoke("scan_folder", {{"path", "/tmp" + NUL + "/etc"}}),
            Json({{"err", "not a directory: /tmp" + NUL + "/etc"}}));
  // The page gets a string, not an Error or a record.
  EXPECT_EQ(driver().execute_async(R"JS(const done = arguments[0];
    window.__ZVN_INTERNALS__.invoke('nope\u0000!', {}).then(() => done('resolved'),
      (e) => done(typeof e + ':' + e.length)))JS"),
            "string:24");
}

TEST_F(HardeningTest, NulInPathsAndControlCharactersInAddressesAreRefused) {
  std::ofstream(temp_dir() / "a.mkv") << "x";
  start();
  const std::string nul_text = "file name contained an unexpected NUL byte";
  EXPECT_EQ(driver().invoke("plugin:opener|reveal_item_in_dir", {{"path", "/etc" + NUL + "/passwd"}}),
            Json({{"err", nul_text}}));
  EXPECT_EQ(driver().invoke("plugin:opener|reveal_item_in_dir", {{"path", (temp_dir() / "a.mkv").string() + NUL}}),
            Json({{"err", nul_text}}));
  for (const std::string& url : std::vector<std::string>{"http://x\nfile:///etc/passwd", "http://127.0.0.1/\r", "https://127.0.0.1/" + NUL,
                                "http://127.0.0.1/\t", "http://127.0.0.1/\x7f", "http://127.0.0.1/\xC2\x85",
                                "mailto:a@127.0.0.1\x1b"}) {
    SCOPED_TRACE(url);
    Json outcome = driver().invoke("plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(outcome, Json({{"err", "Not allowed to open url " + url + ": it contains a control character"}}));
  }
  // What is left is still opened.
  EXPECT_EQ(driver().invoke("plugin:opener|open_url", {{"url", "https://127.0.0.1/a b?q=\xC3\xA9"}}),
            Json({{"ok", nullptr}}));
  EXPECT_EQ(opener_log(), std::vector<std::string>{"https://127.0.0.1/a b?q=\xC3\xA9"});
}

TEST_F(HardeningTest, ByteBodiesAreReadInOneCopyAndBoundedInSize) {
  start();
  const std::string bytes_text =
      "invalid args `path` for command `scan_folder`: command scan_folder expected a value for key path but the "
      "IPC call used a bytes payload";
  // As base64 text the 10 MB take well under a second idle and a few seconds
  // on a busy machine; handed over as an object of one property a byte they
  // would take minutes (one megabyte alone over two minutes on a busy one).
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(driver().invoke_script("invoke('scan_folder', new Uint8Array(10 * 1024 * 1024))"),
            Json({{"err", bytes_text}}));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  // Every kind of byte body, views into a larger buffer included.
  for (const char* body : {"new Uint8Array([1, 2, 3]).buffer", "new Uint16Array(5)",
                           "new Uint8Array(new ArrayBuffer(64), 8, 16)", "new DataView(new ArrayBuffer(4))"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(driver().invoke_script(std::string("invoke('scan_folder', ") + body + ")"), Json({{"err", bytes_text}}));
  }
  const std::string too_large = "the call's body of 1073741825 bytes is larger than the limit of 1073741824 bytes";
  EXPECT_EQ(driver().invoke_script("invoke('scan_folder', new Uint8Array(1024 * 1024 * 1024 + 1))"),
            Json({{"err", too_large}}));
  // JSON text: {"path":"…"} around the run of x.
  EXPECT_EQ(driver().invoke_script("invoke('scan_folder', { path: 'x'.repeat(1024 * 1024 * 1024 - 10) })"),
            Json({{"err", too_large}}));
  // Other calls still run.
  EXPECT_TRUE(driver().invoke("get_settings", Json::object()).contains("ok"));
}

TEST_F(HardeningTest, ARenameOfAHundredThousandMatchedFilesGoesAsOneCall) {
  start();
  // Jobs as the page sends them for matched files, with metadata; the files
  // do not exist, so every job answers at once.
  driver().execute_async(R"JS(const done = arguments[0];
    const folder = '/nowhere/' + 'Films/'.repeat(16) + 'Heat';
    const plot = 'A group of professional bank robbers starts to feel the heat from police. '.repeat(10);
    const jobs = Array.from({ length: 100000 }, (_, i) => ({
      source_path: folder + '/Heat ' + i + '.1995.1080p.BluRay.x264-GROUP.mkv', target_name: 'Heat (1995) ' + i + '.mkv',
      nfo_meta: { title: 'Heat', year: '1995', plot: plot + i, rating: 7.9, runtime: 170,
        genres: ['Crime', 'Drama', 'Action'], director: 'Michael Mann',
        cast: ['Al Pacino', 'Robert De Niro', 'Val Kilmer', 'Jon Voight', 'Tom Sizemore'], tmdb_id: 949,
        poster_url: 'https://image.tmdb.org/t/p/w500/umSVjVdbVwtx5ryCA2QXL44Durm.jpg' } }));
    const size = new TextEncoder().encode(JSON.stringify({ jobs })).length;
    window.__renamed = null;
    window.__ZVN_INTERNALS__.invoke('rename_files', { jobs }).then(
      (results) => { window.__renamed = { size, count: results.length,
        missing: results.filter((r) => r.error === 'Source file not found').length }; },
      (error) => { window.__renamed = { size, error: String(error) }; });
    done();)JS");
  ASSERT_TRUE(wait_for("window.__renamed", 120s));
  Json renamed = execute("return window.__renamed;");
  EXPECT_GT(renamed.value("size", 0), 100'000'000) << renamed;
  EXPECT_EQ(renamed.value("count", 0), 100000) << renamed;
  EXPECT_EQ(renamed.value("missing", 0), 100000) << renamed;
}

TEST_F(HardeningTest, ThePageReplacingBuiltInsDoesNotStopTheBridge) {
  start();
  Json outcome = driver().execute_async(R"JS(const done = arguments[0];
    const invoke = window.__ZVN_INTERNALS__.invoke;
    const then = Promise.prototype.then;
    const caught = Promise.prototype.catch;
    const saved = { from: Array.from, string: window.String, isView: ArrayBuffer.isView, stringify: JSON.stringify,
      parse: JSON.parse, promise: window.Promise, u8: window.Uint8Array };
    const broken = () => { throw new Error('replaced'); };
    const results = [];
    let left = 3;
    // Later than the driver's own script harness, which needs them.
    setTimeout(() => {
      Array.from = broken; window.String = broken; ArrayBuffer.isView = broken; JSON.stringify = broken;
      JSON.parse = broken; window.Uint8Array = broken; Promise.prototype.then = broken;
      Promise.prototype.catch = broken; window.Promise = broken;
      let calls;
      try {
        calls = [invoke('get_settings', {}), invoke('scan_folder', new saved.u8([1])), invoke('nope', {})];
      } catch (e) {
        results.push('threw ' + e.message);
        finish();
        return;
      }
      calls.forEach((p, i) => then.call(p, (v) => { results[i] = 'ok ' + typeof v; if (--left === 0) finish(); },
        (e) => { results[i] = 'err ' + e; if (--left === 0) finish(); }));
    }, 0);
    function finish(value = results) {
      Array.from = saved.from; window.String = saved.string; ArrayBuffer.isView = saved.isView;
      JSON.stringify = saved.stringify; JSON.parse = saved.parse; window.Promise = saved.promise;
      window.Uint8Array = saved.u8; Promise.prototype.then = then;
      Promise.prototype.catch = caught;
      done(value);
    }
    setTimeout(() => { if (left > 0) finish(['hung', results.slice()]); }, 30000);)JS");
  EXPECT_EQ(outcome, Json({"ok object",
                           "err invalid args `path` for command `scan_folder`: command scan_folder expected a value "
                           "for key path but the IPC call used a bytes payload",
                           "err Command nope not found"}));
}

TEST_F(HardeningTest, NavigationAwayFromOurOriginIsRefused) {
  start();
  for (const char* target : {"about:blank", "about:blank#x", "data:text/html,<p>x</p>", "about:srcdoc"}) {
    SCOPED_TRACE(target);
    driver().execute("location.assign(arguments[0]);", Json::array({target}));
    driver().execute("location.replace(arguments[0]);", Json::array({target}));
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(driver().execute("return location.href;"), "zorvane://localhost/index.html");
  EXPECT_EQ(driver().execute("return typeof window.__ZVN_INTERNALS__.invoke;"), "function");
  // Our own page may still reload itself: the old document's ready mark is
  // taken away first, so only the new one's counts.
  driver().execute("delete document.documentElement.dataset.ready; location.reload();");
  driver().wait_page_ready();
  EXPECT_TRUE(driver().invoke("get_settings", Json::object()).contains("ok"));
}

TEST_F(HardeningTest, AlertAndConfirmAreRefusedWithoutADialog) {
  start();
  // Both go through the dialog plugin, which is not granted them: no dialog,
  // and nothing is confirmed.
  EXPECT_EQ(driver().execute("return [typeof alert('hello'), confirm('Delete everything?')];"),
            Json({"undefined", false}));
  // WebKit's own dialogs stay shut too, for a frame without our scripts.
  EXPECT_EQ(driver().execute(R"JS(const frame = document.createElement('iframe');
    document.body.append(frame);
    const w = frame.contentWindow;
    const out = [typeof w.alert('x'), w.confirm('y'), w.prompt('z')];
    frame.remove();
    return out;)JS"),
            Json({"undefined", false, nullptr}));
  EXPECT_EQ(x11_windows_of(driver().app_pid()).size(), 1u);
  EXPECT_TRUE(driver().invoke("get_settings", Json::object()).contains("ok"));
}

}  // namespace
}  // namespace zvn::gui
