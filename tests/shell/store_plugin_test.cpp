// The store plugin's operations over the key-value store engine.
#include "shell/store_plugin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/kv_store.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

// Each test gets its own temporary folder, an application whose data folder lies inside it, and an
// empty resource table, so store ids and files start fresh.
class StorePluginTest : public ::testing::Test {
 protected:
  // Runs one store operation against this fixture's application and resource table; the result
  // holds either the operation's value or its error text.
  CommandResult call(std::string_view op, Json args) { return store_operation(op, args, app_, resources_); }
  // Records a failure that names the operation and its error, then returns null so the test can go
  // on comparing.
  Json ok(std::string_view op, Json args) {
    auto result = call(op, std::move(args));
    EXPECT_TRUE(result) << op << ": " << (result ? "" : result.error());
    return result ? *result : Json();
  }
  void TearDown() override {
    // The engine keeps stores open for the process; forget this test's files.
    for (const char* name : {"a.json", "b.json"}) {
      // When store_path gives no path there is nothing to close.
      if (auto path = store_path(app_.data_folder, name)) close_store(*path);
    }
  }

  test::TempDir dir_;
  // Declared after dir_, so the folder exists before test_app reads its path; members are built in
  // declaration order.
  AppHandle app_ = test::test_app(dir_);
  ResourceTable resources_;
};

TEST_F(StorePluginTest, OperationsReadAndChangeTheOpenStore) {
  // Before any load there is no store for the name, so get_store answers null. Loading the same
  // name again returns the same id, and a second name gets another.
  EXPECT_EQ(ok("get_store", {{"path", "a.json"}}), Json(nullptr));
  Json rid = ok("load", {{"path", "a.json"}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(ok("load", {{"path", "a.json"}}), rid);
  EXPECT_EQ(ok("get_store", {{"path", "a.json"}}), rid);
  Json other = ok("load", {{"path", "b.json"}});
  EXPECT_NE(other, rid);

  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "x"}, {"value", {1, "two"}}}), Json(nullptr));
  EXPECT_EQ(ok("set", {{"rid", rid}, {"key", "n"}, {"value", nullptr}}), Json(nullptr));
  // get answers a pair of value and found flag, so a stored null ([null, true]) is told apart from
  // a missing key ([null, false]).
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "x"}}), Json::array({Json::array({1, "two"}), true}));
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "n"}}), Json::array({nullptr, true}));
  EXPECT_EQ(ok("get", {{"rid", rid}, {"key", "missing"}}), Json::array({nullptr, false}));
  EXPECT_EQ(ok("has", {{"rid", rid}, {"key", "x"}}), Json(true));
  // The key holding null still counts, giving 2; the store for b.json is separate and empty.
  EXPECT_EQ(ok("length", {{"rid", rid}}), Json(2));
  EXPECT_EQ(ok("length", {{"rid", other}}), Json(0));
  EXPECT_EQ(ok("keys", {{"rid", rid}}).size(), 2u);
  EXPECT_EQ(ok("values", {{"rid", rid}}).size(), 2u);
  EXPECT_EQ(ok("entries", {{"rid", rid}}).size(), 2u);
  // delete reports whether the key was there: true the first time, false once it is gone.
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "n"}}), Json(true));
  EXPECT_EQ(ok("delete", {{"rid", rid}, {"key", "n"}}), Json(false));
  EXPECT_EQ(ok("entries", {{"rid", rid}}), Json::array({Json::array({"x", Json::array({1, "two"})})}));

  EXPECT_EQ(ok("save", {{"rid", rid}}), Json(nullptr));
  // save wrote the store as a JSON object to the file that store_path names in the data folder.
  auto file = *store_path(app_.data_folder, "a.json");
  EXPECT_EQ(Json::parse(test::read_file(file)), Json({{"x", {1, "two"}}}));

  // reload takes the file as it is now.
  { std::ofstream(file, std::ios::trunc) << R"({"y": 3})"; }
  // Once overwritten on disk, the file replaces the store's contents on reload, so x is gone and
  // only y remains.
  EXPECT_EQ(ok("reload", {{"rid", rid}}), Json(nullptr));
  EXPECT_EQ(ok("keys", {{"rid", rid}}), Json::array({"y"}));

  EXPECT_EQ(ok("clear", {{"rid", rid}}), Json(nullptr));
  EXPECT_EQ(ok("length", {{"rid", rid}}), Json(0));
  ok("set", {{"rid", rid}, {"key", "z"}, {"value", 1}});
  // After z is set, reset too leaves the store with no keys.
  EXPECT_EQ(ok("reset", {{"rid", rid}}), Json(nullptr));
  EXPECT_EQ(ok("length", {{"rid", rid}}), Json(0));

  // Closing the id in the resource table makes operations on it fail with a message that quotes
  // the id.
  ASSERT_TRUE(resources_.close(rid.get<std::uint32_t>()));
  EXPECT_EQ(call("length", {{"rid", rid}}).error(), "no open store has the resource id " + rid.dump());
}

TEST_F(StorePluginTest, BadArgumentsAndStoreNamesAreRejected) {
  // A loaded store, so the cases that pass a valid rid get past the rid check to the key and value
  // checks.
  Json rid = ok("load", {{"path", "a.json"}});
  struct Case {
    const char* name;
    const char* op;
    Json args;
    std::string error;
  };
  const std::string naming = "a store is named by a file name in the application's data folder, not ";
  const Case cases[] = {
      {"parent folder", "load", {{"path", "../x.json"}}, naming + "\"../x.json\""},
      {"absolute", "load", {{"path", "/tmp/x.json"}}, naming + "\"/tmp/x.json\""},
      {"sub folder", "get_store", {{"path", "a/b.json"}}, naming + "\"a/b.json\""},
      {"dot", "load", {{"path", ".."}}, naming + "\"..\""},
      {"empty", "load", {{"path", ""}}, naming + "\"\""},
      {"no path", "load", Json::object(),
       "invalid args `path` for command `plugin:store|load`: missing required key path"},
      {"path not text", "load", {{"path", 7}},
       "invalid args `path` for command `plugin:store|load`: invalid type: integer `7`, expected a string"},
      {"no rid", "get", {{"key", "x"}}, "invalid args `rid` for command `plugin:store|get`: missing required key rid"},
      {"no key", "get", {{"rid", rid}}, "invalid args `key` for command `plugin:store|get`: missing required key key"},
      {"no value", "set", {{"rid", rid}, {"key", "x"}},
       "invalid args `value` for command `plugin:store|set`: missing required key value"},
      {"unknown rid", "keys", {{"rid", 999}}, "no open store has the resource id 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = call(c.op, c.args);
    // An ASSERT inside the loop ends the test at the first case that is accepted.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // From the data folder appdata, "../x.json" would land here; none of the rejected loads created
  // it.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.json"));

  AppHandle nowhere;  // no data folder can be determined
  EXPECT_FALSE(store_operation("load", {{"path", "a.json"}}, nowhere, resources_));
}

}  // namespace
}  // namespace zvn
