/*
 * Tests the JSON layer. parse_body keeps every object member in text order, repeated keys
 * included. parse_argument_body sorts keys and keeps the last repeat, and its fast reader,
 * fast_parse_argument_body, is compared with the library reading through
 * test::argument_reading_difference on fixed, random and numeric texts. describe_value and
 * write_compact are held to fixed texts and to the library writer. The scalar, record and enum
 * readers are checked for the exact wording of their error messages.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/json_reading.hpp"
#include "support/record_trees.hpp"
#include "platform/json_fast_read.hpp"
#include "platform/json_read.hpp"
#include "records.hpp"
#include "settings.hpp"

namespace zvn {
namespace {

TEST(ParseBody, AcceptsOneValueWithWhiteSpaceOnly) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {" {\"a\":1}\n\t\r", true},
      // The parser library takes a NUL for the end of its input.
      {std::string("{\"a\":1}\0garbage", 15), false},
      {std::string("[1] \0", 5), false},
      {std::string("\0{}", 3), false},
      {std::string("\"a\0b\"", 5), false},
      {"[1,2] x", false},
      {"{} {}", false},
      {"\xEF\xBB\xBF{}", false},  // byte-order mark counts as content
      {"", false},
      {"\"\xC3\x28\"", false},  // invalid UTF-8 inside a string
      {"1e400", false},  // out of range for a double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both readers must accept and reject the same texts.
    EXPECT_EQ(parse_body(c.text).has_value(), c.ok);
    EXPECT_EQ(parse_argument_body(c.text).has_value(), c.ok);
  }
  auto nul = parse_body(std::string("{}\n \0x", 6));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(),
            "[json.exception.parse_error.101] parse error at line 2, column 2: syntax error while parsing value - "
            "unexpected NUL byte; expected end of input");
}

TEST(ParseBody, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // One level past MAX_JSON_DEPTH is rejected by both readers.
  EXPECT_TRUE(parse_body(nested(MAX_JSON_DEPTH)).has_value());
  EXPECT_FALSE(parse_body(nested(MAX_JSON_DEPTH + 1)).has_value());
  EXPECT_FALSE(parse_argument_body(nested(MAX_JSON_DEPTH + 1)).has_value());
}

TEST(ParseBody, KeepsRepeatedKeysInTextOrder) {
  auto v = parse_body(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  std::vector<std::string> keys;
  // Because parse_body keeps every member, items() yields "b" twice in its text position.
  for (const auto& [k, value] : v->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
}

TEST(ParseBody, KeepsEveryMemberInTextOrderAtEveryDepth) {
  // Compact text without floats reads back to itself.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) {
    // Keys run k0 to k12 and then repeat, so 40 members share 13 keys; every third member is an
    // object that itself repeats "y".
    many += (i ? ",\"k" : "\"k") + std::to_string(i % 13) + "\":";
    many += i % 3 == 0 ? "{\"z\":[" + std::to_string(i) + ",{\"y\":\"s\",\"x\":null,\"y\":[]}],\"a\":true}"
                       : "\"" + std::string(static_cast<std::size_t>(i), 'v') + "\"";
  }
  many += "}";
  // The second text nests three copies inside arrays, so order and repeats are checked below the
  // top level too.
  for (const std::string& text : {many, "[" + many + ",[" + many + "]," + many + "]"}) {
    auto v = parse_body(text);
    ASSERT_TRUE(v);
    // Reading back to the same compact text proves no member was dropped, merged or moved.
    EXPECT_EQ(v->dump(), text);
  }
}

TEST(AppendMember, AppendsAtTheEndAndKeepsRepeatedKeys) {
  Json object = Json::object();
  // append_member adds at the end even when the key is already present.
  append_member(object, "b", 1);
  append_member(object, "a", Json::array({2}));
  append_member(object, "b", 3);
  EXPECT_EQ(object.size(), 3u);
  EXPECT_EQ(write_compact(object), R"({"b":1,"a":[2],"b":3})");
  // Lookup by key still finds a member in an object that holds repeats.
  EXPECT_EQ(object["a"], Json::array({2}));
}

TEST(ParseArgumentBody, LastRepeatedKeyWinsAndKeysAreSorted) {
  auto v = parse_argument_body(R"({"b":1,"a":{"z":1,"y":2},"b":3})");
  ASSERT_TRUE(v);
  // "b":3 replaces "b":1, and keys are sorted at every depth, so the inner object becomes y then
  // z.
  EXPECT_EQ(v->dump(), R"({"a":{"y":2,"z":1},"b":3})");
}

TEST(ParseArgumentBody, SameAsTheLibraryOnTrickyTexts) {
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  std::string many = "{";
  // Keys follow i*7%13, giving k0, k7, k1, k8 and so on, so the order is scrambled and every key
  // repeats.
  for (int i = 0; i < 40; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i * 7 % 13) + "\":" + std::to_string(i);
  many += "}";
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool read_here;  // read without the library
  } cases[] = {
      {R"({"a":1})", true},
      {" \t\n\r{ \"b\" : [ 1 , 2 ] ,\r\n\"a\" : null }\t", true},
      {R"({"b":1,"a":2,"b":3})", true},
      {R"({"z":{"y":1,"x":2,"y":[3]},"a":[{"d":1,"c":2}],"":0})", true},
      {R"({"paths":["a"],"pattern":"p","learnedFilters":[]})", true},
      {many, true},
      {"[" + many + ",{\"m\":" + many + "}]", true},
      {R"([true,false,null,{},[],""])", true},
      {"\"plain\"", true},
      {R"("\"\\\/\b\f\n\r\t")", true},
      {R"("C:\\films\\\"Heat\" (1995)\\a.mkv")", true},
      {R"("\u00e9\u20AC\uD83D\uDE00\u0041\u007f\u0000")", true},
      {R"("\udbff\udfff")", true},
      {"\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEE\x80\x80\x7F\"", true},
      {"\"0123456\xC3\xA9" "0123456\\\"0123456\\n0123456789abcdef\"", true},
      {"0", true},
      {"-0", true},
      {"[-1,7,123456789012]", true},
      {"18446744073709551615", true},
      {"-9223372036854775808", true},
      {nested(128, "[", "]"), true},
      {nested(128, "{\"k\":", "}"), true},
      // Floating point, integers out of range included.
      {"1e5", true},
      {"[1.5,-0.0,2E-3,0e5,-0.0e-7,0.1,123.456E+7,1e0000000000000000000002]", true},
      {"0.1000000000000000055511151231257827021181583404541015625", true},
      {"[2.2250738585072014e-308,1.7976931348623157e308,9007199254740993.0]", true},
      {"18446744073709551616", true},
      {"-9223372036854775809", true},
      // Below the normal range the library reads them.
      {"1e-400", false},
      {"4.9e-324", false},
      {"1.7976931348623159e308", false},
      {"1e400", false},
      {"1.5e", false},
      {"1.e5", false},
      {"-.5", false},
      {".5", false},
      {"1e+", false},
      {"1E-x", false},
      // Errors, each with the library's text.
      {"01", false},
      {"-", false},
      {"-a", false},
      {"+1", false},
      {"1.", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {R"({"a"})", false},
      {"{a:1}", false},
      {"[1 2]", false},
      {"[", false},
      {"\"abc", false},
      {"nul", false},
      {"truex", false},
      {"", false},
      {" \n", false},
      {"\f{}", false},
      {"/**/{}", false},
      {"[1] x", false},
      {"{} {}", false},
      {R"("\uD800")", false},
      {R"("\uD800\u0041")", false},
      {R"("\uD800x")", false},
      {R"("\uDC00")", false},
      {R"("\u12G4")", false},
      {R"("\u12")", false},
      {R"("\x")", false},
      {R"("\)", false},
      {"\"a\x01\"", false},
      {"\"a\tb\"", false},
      {"\"0123456789abcdef\x1F\"", false},
      {"\"\xC3\x28\"", false},
      {"\"\xC0\x80\"", false},
      {"\"\xE0\x80\x80\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"\"\xF0\x80\x80\x80\"", false},
      {"\"\xF4\x90\x80\x80\"", false},
      {"\"\xF5\x80\x80\x80\"", false},
      {"\"\xE2\x82\"", false},
      {"\"\xE2\x82", false},
      {"\"\x80\"", false},
      {"\xEF\xBB\xBF{}", false},
      {"{\"a\":1}\0garbage"s, false},
      {"[1] \0"s, false},
      {"\0{}"s, false},
      {"\"a\0b\""s, false},
      {"[1,\0]"s, false},
      {nested(129, "[", "]"), false},
      {nested(129, "{\"k\":", "}"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(test::argument_reading_difference(c.text), "");
    // A false from the fast reader covers both invalid text and valid text it leaves to the
    // library, such as the out-of-normal-range numbers above.
    EXPECT_EQ(fast_parse_argument_body(c.text).has_value(), c.read_here);
  }
  // The typing of a number, which equality and the text do not tell.
  EXPECT_TRUE(parse_argument_body("-0")->is_number_integer());
  EXPECT_TRUE(parse_argument_body("0")->is_number_unsigned());
  EXPECT_TRUE(parse_argument_body("18446744073709551616")->is_number_float());
  EXPECT_TRUE(parse_argument_body("1E2")->is_number_float());
  EXPECT_EQ(*parse_argument_body(R"("\u0000")"), Json(std::string(1, '\0')));
}

// Texts made of JSON pieces, often a valid value, sometimes bent: both
// readings must agree on every one.
TEST(ParseArgumentBody, SameAsTheLibraryOnRandomTexts) {
  // A fixed seed makes the 4000 texts the same on every run, so any failure can be repeated.
  std::mt19937 rng(20261216);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Some scalars are deliberately invalid ("01", "nul", "-") or outside the normal double range,
  // so errors and library fallbacks both occur.
  const char* const scalars[] = {"0", "-0", "7", "-12", "01", "1.5", "2e3", "-0.0", "4.9e-324", "1e-400",
                                 "1e400", "1.7976931348623157e308", "0.30000000000000004", "18446744073709551615",
                                 "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
                                 "true", "false", "null", "nul", "-"};
  const char* const pieces[] = {"a", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\u00e9", "\\uD83D\\uDE00", "\\uD800",
                                "\\uDC00", "\\u12", "\\q", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xC3", "\xED\xA0\x80", "\x01", "\x7F", "abcdefghijklmnop", "/media/films/"};
  // Three empty entries weight the choice toward no white space; "\f" is not JSON white space, so
  // picking it makes the text invalid.
  const char* const spaces[] = {"", "", "", " ", "\n", "\t", "\r", "\f"};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Past depth 4 only kinds 0 and 1 (scalar or string) can occur, which ends the recursion;
    // otherwise kinds 3 and 4 both give arrays, so arrays come up twice as often as objects.
    int kind = depth > 4 ? pick(2) : pick(5);
    if (kind == 0) return scalars[pick(std::size(scalars))];
    std::string s;
    if (kind == 1) {
      s = "\"";
      for (int n = pick(6); n > 0; --n) s += pieces[pick(std::size(pieces))];
      return s + "\"";
    }
    bool object = kind == 2;
    s = object ? "{" : "[";
    for (int n = pick(5); n > 0; --n) {
      s += spaces[pick(std::size(spaces))];
      // Keys come from just 'a', 'b' and 'c', so repeated keys are frequent.
      if (object) s += "\"" + std::string(1, static_cast<char>('a' + pick(3))) + "\":";
      s += value(depth + 1);
      s += spaces[pick(std::size(spaces))];
      if (n > 1) s += ",";
    }
    return s + (object ? "}" : "]");
  };
  int read_here = 0;
  const int texts = 4000;
  for (int i = 0; i < texts; ++i) {
    std::string text = spaces[pick(std::size(spaces))] + value(0) + spaces[pick(std::size(spaces))];
    // pick(4) - 2 runs from -2 to 1, so only a quarter of the texts get a bend, and then exactly
    // one.
    for (int bends = pick(4) - 2; bends > 0; --bends) {
      std::size_t at = rng() % (text.size() + 1);
      // A bend inserts a byte, deletes one, or overwrites one with a random byte.
      switch (pick(3)) {
        case 0: text.insert(at, 1, "{}[],:\"\\0 \x00\xFF"[pick(14)]); break;
        // at may equal the size, which is valid for an insert but not for an erase or overwrite,
        // so those two skip it.
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = static_cast<char>(rng()); break;
      }
    }
    SCOPED_TRACE(text);
    // ASSERT stops at the first disagreement, and the trace shows the text that caused it.
    ASSERT_EQ(test::argument_reading_difference(text), "");
    if (fast_parse_argument_body(text)) ++read_here;
  }
  // Both ways are well exercised.
  EXPECT_GT(read_here, texts / 5);
  EXPECT_LT(read_here, texts * 4 / 5);
}

// Numbers of every length and exponent: the same double to the last bit.
TEST(ParseArgumentBody, SameAsTheLibraryOnRandomNumbers) {
  std::mt19937 rng(1995);
  auto digits = [&](int most) {
    std::string s;
    // Each run has 1 to most digits.
    for (int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(most)); n > 0; --n) {
      s += static_cast<char>('0' + rng() % 10);
    }
    return s;
  };
  int read_here = 0;
  const int numbers = 3000;
  for (int i = 0; i < numbers; ++i) {
    std::string text = rng() % 2 ? "-" : "";
    std::string whole = digits(20);
    // One leading zero is dropped from a multi-digit whole part, for example "0123" becomes "123".
    text += whole.size() > 1 && whole[0] == '0' ? whole.substr(1) : whole;
    // Three in four numbers get a fraction of up to 25 digits and half get an exponent from 0 to
    // 329 of either sign, reaching past the double range on both ends.
    if (rng() % 4) text += "." + digits(25);
    if (rng() % 2) text += (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 330);
    SCOPED_TRACE(text);
    ASSERT_EQ(test::argument_reading_difference(text), "");
    if (fast_parse_argument_body(text)) ++read_here;
  }
  // More than three quarters of these numbers must be read without the library.
  EXPECT_GT(read_here, numbers * 3 / 4);
}

// Integers print as written; floats print in their shortest form, with ".0" when whole and
// exponent form at 1e16 and 1e-7, while 1000.0 and -0.0001 stay plain. Strings keep their escapes,
// and arrays and objects are named only by kind.
TEST(DescribeValue, Forms) {
  struct Case {
    const char* json;
    const char* described;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"12.0", "floating point `12.0`"},
      {"1e3", "floating point `1000.0`"},
      {"2.5", "floating point `2.5`"},
      {"-0.0001", "floating point `-0.0001`"},
      {"1e16", "floating point `1e16`"},
      {"1e-7", "floating point `1e-7`"},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = parse_body(c.json);
    ASSERT_TRUE(v);
    EXPECT_EQ(describe_value(*v), c.described);
  }
}

TEST(WriteCompact, SameTextAsTheLibraryWriter) {
  Json v = *parse_body(R"({"a":"plain","b":"tab\there \"q\" \\ \u0001\b\f\n\r\u001f\u007f","c":"\u00e9t\u00e9 \u2014","d":[1,-2,)"
                       R"(18446744073709551615,2.5,7.0,1e300,true,null,{}],"e":{"k\"":[]}})");
  // write_compact must produce the same bytes as the library's compact dump in strict mode.
  EXPECT_EQ(write_compact(v), v.dump(-1, ' ', false, Json::error_handler_t::strict));
  // Invalid UTF-8 makes write_compact throw, as the strict library writer does.
  EXPECT_THROW(write_compact(Json(std::string("bad \xC3\x28"))), Json::exception);
}

TEST(WriteCompact, EveryByteAtEveryPlaceInAWord) {
  // Strings are checked eight bytes at a time: each ASCII byte and a lead
  // byte, at each place of the first words and of the tail.
  for (int byte = 0; byte < 0x81; ++byte) {
    // Lengths 1 to 17 cover two full eight-byte words plus a one-byte tail, and the inner loop
    // places the byte at each position.
    for (std::size_t length = 1; length <= 17; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        const Json value(text);
        // A lone 0x80 is not valid UTF-8, so every placement must throw.
        if (byte == 0x80) {
          EXPECT_THROW(write_compact(value), Json::exception);
        } else {
          ASSERT_EQ(write_compact(value), value.dump(-1, ' ', false, Json::error_handler_t::strict))
              << "byte " << byte << " at " << at << " of " << length;
        }
      }
    }
  }
}

TEST(ScalarReaders, TypesAndRanges) {
  auto j = [](const char* text) { return *parse_body(text); };
  // Error texts tell a wrong value (-1 for u64, 4294967296 for u32) from a wrong type; 603.0 is
  // refused as a type even though it is whole, while f64 accepts the integer 7.
  EXPECT_EQ(read_u64(j("18446744073709551615")).value(), 18446744073709551615ull);
  EXPECT_EQ(read_u64(j("-1")).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_u64(j("603.0")).error(), "invalid type: floating point `603.0`, expected u64");
  EXPECT_EQ(read_u32(j("4294967295")).value(), 4294967295u);
  EXPECT_EQ(read_u32(j("4294967296")).error(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_f64(j("7")).value(), 7.0);
  EXPECT_EQ(read_f64(j("\"7\"")).error(), "invalid type: string \"7\", expected f64");
  EXPECT_EQ(read_bool(j("1")).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_string(j("null")).error(), "invalid type: null, expected a string");
  // A list error names the offending element.
  EXPECT_EQ(read_string_list(j("[\"a\",2]")).error(), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_string_list(j("{}")).error(), "invalid type: map, expected a sequence");
}

// A record reads from an object, where unknown keys are ignored and missing fields are reported in
// field order, or from an array matched by position that must have exactly three elements.
TEST(RecordReader, ObjectAndArrayForms) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {"object", R"({"source_path":"a","target_name":"b","nfo_meta":null})", nullptr},
      {"extra key", R"({"source_path":"a","target_name":"b","x":[1,{}]})", nullptr},
      {"missing target", R"({"source_path":"a"})", "missing field `target_name`"},
      {"first missing in field order", R"({"nfo_meta":null})", "missing field `source_path`"},
      {"array of three", R"(["a","b",null])", nullptr},
      {"array of two", R"(["a","b"])", "invalid length 2, expected struct RenameJob with 3 elements"},
      {"array of four", R"(["a","b",null,1])", "invalid length 4, expected fewer elements in array"},
      {"number", "5", "invalid type: integer `5`, expected struct RenameJob"},
      {"null", "null", "invalid type: null, expected struct RenameJob"},
      {"repeated field from text", R"({"source_path":"a","target_name":"b","source_path":"c"})",
       "duplicate field `source_path`"},
      {"short metadata", R"(["a","b",["t"]])", "invalid length 1, expected struct NfoMeta with 10 elements"},
      {"metadata tmdb id with fraction",
       R"(["a","b",{"title":"t","year":"y","plot":"","rating":1,"runtime":0,"genres":[],"director":"",)"
       R"("cast":[],"tmdb_id":1.5}])",
       "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parse_body keeps repeated keys, which is what lets the reader report a duplicate field.
    auto v = parse_body(c.json);
    ASSERT_TRUE(v);
    auto job = read_rename_job(*v);
    if (c.error) {
      ASSERT_FALSE(job);
      EXPECT_EQ(job.error(), c.error);
    } else {
      ASSERT_TRUE(job) << job.error();
      EXPECT_EQ(job->source_path, "a");
      // A null nfo_meta reads as an empty optional.
      EXPECT_FALSE(job->nfo_meta);
    }
  }
}

TEST(RecordReader, FullMetadataRoundTrips) {
  // The last member is nullopt, and it is written as a null "poster_url".
  NfoMeta m{"Heat", "1995", "Plot", 7.9, 170, {"Crime", "Drama"}, "Michael Mann", {"Al Pacino"}, 949, std::nullopt};
  // The text goes out with to_json, back through parse_body and read_nfo_meta, and must rebuild an
  // equal value.
  auto back = read_nfo_meta(*parse_body(to_json(m).dump()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(to_json(*back), to_json(m));
  // to_json writes members in declaration order and writes an absent optional as null.
  EXPECT_EQ(to_json(m).dump(),
            R"({"title":"Heat","year":"1995","plot":"Plot","rating":7.9,"runtime":170,"genres":["Crime","Drama"],)"
            R"("director":"Michael Mann","cast":["Al Pacino"],"tmdb_id":949,"poster_url":null})");
}

TEST(EnumReader, ServerType) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"("kodi")", nullptr},
      {R"({"kodi":null})", nullptr},
      {R"("Plex")", "unknown variant `Plex`, expected one of `plex`, `jellyfin`, `emby`, `kodi`"},
      {R"({"kodi":true})", "invalid type: boolean `true`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"plex":null,"kodi":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A variant is read either as a plain string or as a one-key map whose value is null; the
    // match is case-sensitive, so "Plex" fails and the error lists every accepted name.
    auto t = read_server_type(*parse_argument_body(c.json));
    if (c.error) {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error(), c.error);
    } else {
      ASSERT_TRUE(t);
      EXPECT_EQ(*t, ServerType::kodi);
    }
  }
}

}  // namespace
}  // namespace zvn
