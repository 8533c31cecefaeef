/*
 * Turns JSON text into values and values back into compact text, and builds the messages that
 * record readers fail with. parse_body drives the library's event parser with a BodyBuilder, which
 * holds each open object's members aside and appends them when it closes, so repeated keys
 * survive; a byte-order mark is checked before the parse and NUL bytes after it.
 * parse_argument_body tries the fast reader first and falls back to parse_body followed by
 * normalise. write_value and write_string produce the compact text for both write_compact and
 * JsonWriter, whose after_value_ flag decides where commas go. The read_ functions check a value's
 * type and range and describe failures through describe_value.
 */
#include "platform/json_read.hpp"

#include "platform/json_fast_read.hpp"
#include "platform/json_bytes.hpp"
#include "platform/text.hpp"

#include <charconv>
#include <limits>

namespace zvn {
namespace {

// Builds an ordered value that keeps repeated keys, refusing deep nesting.
class BodyBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Every scalar event goes through put, which places the value at the root, at the end of the
  // open array or as a pending member; put never returns null, so these all return true.
  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return put(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)) != nullptr; }
  // A copy: the lexer keeps its buffer, grown to fit, for the next string.
  bool string(string_t& v) { return put(Json(v)) != nullptr; }
  bool binary(binary_t&) { return fail_with("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(string_t& k) {
    // The key waits here until the next value event, which put pairs it with.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Keeps only the first message; returning false makes sax_parse stop and return false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  Json root;
  std::string error_;

 private:
  bool fail_with(std::string reason) {
    error_ = std::move(reason);
    return false;
  }
  // The returned pointer is its parent's new last slot; the parent gets nothing more until that
  // container closes, so open_ can keep the pointer.
  Json* put(Json value) {
    if (depth_ == 0) {
      root = std::move(value);
      return &root;
    }
    Open& parent = open_[depth_ - 1];
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    parent.members.emplace_back(std::move(key_), std::move(value));
    return &parent.members.back().second;
  }
  bool open(Json container) {
    // Refuses a container that would leave more than MAX_JSON_DEPTH open at once; the reason
    // reaches parse_body through error_.
    if (static_cast<int>(depth_) >= MAX_JSON_DEPTH) return fail_with("recursion limit exceeded");
    Json* at = put(std::move(container));
    // Growing open_ moves each Open, and a moved vector keeps its buffer, so pointers into pending
    // members stay valid.
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].value = at;
    return true;
  }
  bool close() {
    // Children close before their parent, so each pending member is complete when it is moved into
    // the object here.
    Open& top = open_[--depth_];
    if (top.value->is_object()) {
      top.value->get_ptr<Json::object_t*>()->reserve(top.members.size());
      for (auto& [k, v] : top.members) append_member(*top.value, std::move(k), std::move(v));
      top.members.clear();
    }
    return true;
  }

  // An object's members wait here until it closes: the object itself copies
  // its members whenever it grows.
  struct Open {
    Json* value = nullptr;
    std::vector<std::pair<std::string, Json>> members;
  };
  std::vector<Open> open_;  // the first depth_ are open; the others keep their room
  std::size_t depth_ = 0;
  std::string key_;
};

// Lines and columns counted as the parser counts them.
std::string trailing_nul_text(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "[json.exception.parse_error.101] parse error at line " + std::to_string(line) + ", column " +
         std::to_string(column) + ": syntax error while parsing value - unexpected NUL byte; expected end of input";
}

// Shortest round-trip digits, laid out the way ryu prints them: plain
// decimals for moderate exponents, scientific notation otherwise.
std::string format_float(double v) {
  char buf[64];
  // The shortest digits in scientific form, such as 1.5e+00 or 1e+02, which the steps below lay
  // out again.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  if (s == "inf" || s == "-inf" || s == "nan" || s == "-nan") return s;
  std::string sign;
  if (s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  auto e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // stoi reads the signed exponent, so +02 gives 2.
  int exponent = std::stoi(s.substr(e + 1));
  int length = static_cast<int>(digits.size());
  int kk = exponent + 1;  // digits before the decimal point
  std::string out;
  // Examples: 100.0 comes as 1e+02 with kk 3 and gets two zeros and .0; 1.5 has kk 1 and splits
  // into 1.5; 1e-05 has kk -4 and becomes 0.00001; 1e-06 and 1e+17 reach the last branch as 1e-6
  // and 1e17.
  if (length <= kk && kk <= 16) {
    out = digits + std::string(kk - length, '0') + ".0";
  } else if (0 < kk && kk <= 16) {
    out = digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (-5 < kk && kk <= 0) {
    out = "0." + std::string(-kk, '0') + digits;
  } else {
    out = digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

std::string debug_quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Escapes as the library's writer does (short escapes where JSON has them,
// \u00xx otherwise); invalid UTF-8 goes to the library, which refuses it.
void write_string(std::string_view s, std::string& out) {
  // No quote, backslash, control byte or byte from 0x80 up, so the text is written as it stands.
  if (next_json_special(s.data(), s.data() + s.size()) == s.data() + s.size()) {
    out += '"';
    out.append(s);
    out += '"';
    return;
  }
  if (!is_ascii(s) && !is_valid_utf8(s)) {
    out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::strict);
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up stay in the plain run, so valid UTF-8 is copied unescaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain bytes before the byte to escape; plain then points just past it.
    out.append(s, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s, plain, std::string::npos);
  out += '"';
}

void write_value(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : *v.get_ptr<const Json::object_t*>()) {
        if (!first) out += ',';
        first = false;
        write_string(key, out);
        out += ':';
        write_value(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : *v.get_ptr<const Json::array_t*>()) {
        if (!first) out += ',';
        first = false;
        write_value(element, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: write_string(v.get_ref<const std::string&>(), out); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Null, booleans, doubles and any other type take the library's own text.
    default: out += v.dump(-1, ' ', false, Json::error_handler_t::strict); return;
  }
}

}  // namespace

// after_value_ is true when the last thing written was a complete value, so the next sibling needs
// a comma first. Example: begin_object, key a, value 1, key b writes {"a":1,"b": with a comma only
// before b.
void JsonWriter::separate() {
  if (after_value_) out_ += ',';
  after_value_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  // Cleared so the first member or element gets no comma.
  after_value_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  // Marks the closed container as a value, so a following sibling gets a comma; end_array does the
  // same.
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  after_value_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  write_string(name, out_);
  out_ += ':';
  // Cleared so the value after the key follows the colon with no comma.
  after_value_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  write_string(text, out_);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
  separate();
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

// Goes through a Json so the number is written exactly as write_value writes a double.
JsonWriter& JsonWriter::value(double number) { return value(Json(number)); }

JsonWriter& JsonWriter::value(const Json& any) {
  separate();
  write_value(any, out_);
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const std::vector<std::string>& texts) {
  begin_array();
  for (const auto& text : texts) value(std::string_view(text));
  return end_array();
}

std::string write_compact(const Json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

void append_member(Json& object, std::string key, Json value) {
  // The ordered map is a vector of pairs (public base); its emplace_back
  // keeps a repeated key where emplace would keep the first one.
  object.get_ptr<Json::object_t*>()->emplace_back(std::move(key), std::move(value));
}

// A leading UTF-8 byte-order mark is refused here, before the parser sees it, since it counts as
// content.
Result<Json> parse_body(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("expected value at line 1 column 1");
  }
  BodyBuilder builder;
  // Strict mode requires the input to end after the value; comments are not accepted.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  if (!ok) return fail(builder.error_.empty() ? "invalid JSON" : builder.error_);
  // The parser takes a NUL byte for the end of its input. No JSON text holds
  // one (inside a string it must be escaped), so one left after a complete
  // value is trailing content.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) return fail(trailing_nul_text(text, nul));
  return std::move(builder.root);
}

Result<Json> parse_argument_body_slow(std::string_view text) {
  auto parsed = parse_body(text);
  // Only a successful parse is normalised; a failure's message passes through unchanged.
  if (parsed) normalise(*parsed);
  return parsed;
}

Result<Json> parse_argument_body(std::string_view text) {
  // nullopt only means the fast reader declined; the library then reads the text again from the
  // start.
  if (auto fast = fast_parse_argument_body(text)) return std::move(*fast);
  return parse_argument_body_slow(text);
}

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quote(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Any other type, binary among them.
    default: return "byte array";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_value(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  // Example with two variants: unknown variant `x`, expected one of `a`, `b`.
  if (variants.empty()) return out + "nothing";
  if (variants.size() == 1) return out + "`" + std::string(variants[0]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(variants[i]) + "`";
  }
  return out;
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint64_t> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A signed integer is accepted when it is not negative, as a value built from an int64 holds it
  // signed.
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return fail(invalid_value(v, "u64"));
    return static_cast<std::uint64_t>(i);
  }
  return fail(invalid_type(v, "u64"));
}

Result<std::uint32_t> read_u32(const Json& v) {
  // is_number_integer is true for signed and unsigned integers alike and false for doubles, so 5.0
  // is refused.
  if (!v.is_number_integer()) return fail(invalid_type(v, "u32"));
  bool in_range = v.is_number_unsigned()
                      ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                      : v.get<std::int64_t>() >= 0 &&
                            v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!in_range) return fail(invalid_value(v, "u32"));
  return static_cast<std::uint32_t>(v.is_number_unsigned() ? v.get<std::uint64_t>()
                                                           : static_cast<std::uint64_t>(v.get<std::int64_t>()));
}

Result<double> read_f64(const Json& v) {
  if (!v.is_number()) return fail(invalid_type(v, "f64"));
  return v.get<double>();
}

Result<std::vector<std::string>> read_string_list(const Json& v) {
  return read_list<std::string>(v, read_string);
}

Result<std::string_view> read_string_view(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  // The view points into v's own string and is valid only while v lives unchanged.
  return std::string_view(v.get_ref<const std::string&>());
}

Result<std::vector<std::string_view>> read_string_view_list(const Json& v) {
  return read_list<std::string_view>(v, read_string_view);
}

Status read_record(const Json& value, std::string_view record_name, std::span<const FieldSpec> fields,
                   const FieldSetter& set_field, RecordOptions options) {
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
      // Linear search over the field names; index stays fields.size() for a key that no field has.
      std::size_t index = fields.size();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == key) {
          index = i;
          break;
        }
      }
      if (index == fields.size()) continue;  // unknown key: already parsed, skipped
      // A repeat is caught only when the value kept repeated keys, as parse_body does; an argument
      // body has already dropped all but the last.
      if (seen[index]) return fail(duplicate_field(fields[index].name));
      seen[index] = true;
      if (auto st = set_field(index, member); !st) return st;
    }
    if (!options.all_default) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && !fields[i].optional) return fail(missing_field(fields[i].name));
      }
    }
    return {};
  }
  if (value.is_array()) {
    const std::size_t n = fields.size();
    for (std::size_t i = 0; i < n; ++i) {
      // The array form reads fields by position and ignores optional: a short array fails with the
      // count read so far unless all_default. Example: two fields and [1] give invalid length 1,
      // expected struct R with 2 elements.
      if (i >= value.size()) {
        if (options.all_default) break;
        return fail(invalid_length(i, "struct " + std::string(record_name) + " with " + std::to_string(n) +
                                          (n == 1 ? " element" : " elements")));
      }
      if (auto st = set_field(i, value[i]); !st) return st;
    }
    // Extra elements fail only after every field has been set.
    if (value.size() > n) return fail(invalid_length(value.size(), "fewer elements in array"));
    return {};
  }
  return fail(invalid_type(value, "struct " + std::string(record_name)));
}

Result<std::size_t> read_unit_variant(const Json& value, std::span<const std::string_view> variants) {
  auto find = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) return i;
    }
    return fail(unknown_variant(name, variants));
  };
  if (value.is_string()) return find(value.get<std::string>());
  if (value.is_object()) {
    // Example: {"a":null} selects variant a; {"a":1} fails with invalid type: integer `1`,
    // expected unit.
    if (value.size() != 1) return fail(invalid_value(value, "map with a single key"));
    const auto& [name, inner] = *value.get_ptr<const Json::object_t*>()->begin();
    auto index = find(name);
    // An unknown name's error is passed on unchanged.
    if (!index) return index;
    if (!inner.is_null()) return fail(invalid_type(inner, "unit"));
    return index;
  }
  return fail(invalid_type(value, "string or map"));
}

}  // namespace zvn
