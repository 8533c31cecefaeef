// The JSON reading rules: both parsers, the argument reading against the
// library's, the compact writer against the library's own, and the record
// readers built on them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "learning_engine.hpp"
#include "platform/json_read.hpp"
#include "platform/text.hpp"
#include "records.hpp"
#include "settings.hpp"
#include "support/json_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zvn::parse_learned_data(text);
  auto body = zvn::parse_body(text);
  auto argument = zvn::parse_argument_body(text);
  // The argument reading gives what the library gives, error texts included.
  if (!zvn::test::argument_reading_difference(text).empty()) std::abort();
  // Both parsers accept the same texts.
  if (body.has_value() != argument.has_value()) std::abort();
  if (!body) return 0;
  // No JSON text holds a NUL byte outside an escape.
  if (text.find('\0') != std::string_view::npos) std::abort();

  const zvn::Json& value = *argument;
  std::string compact;
  bool written = true;
  try {
    compact = zvn::write_compact(value);
  } catch (const zvn::Json::exception&) {
    written = false;
  }
  std::string reference;
  bool dumped = true;
  try {
    reference = value.dump(-1, ' ', false, zvn::Json::error_handler_t::strict);
  } catch (const zvn::Json::exception&) {
    dumped = false;
  }
  if (written != dumped || compact != reference) std::abort();
  // What the writer wrote reads back as the same value.
  if (written) {
    auto again = zvn::parse_argument_body(compact);
    if (!again || *again != value) std::abort();
  }

  (void)zvn::describe_value(value);
  (void)zvn::read_nfo_meta(value);
  (void)zvn::read_rename_jobs(value);
  (void)zvn::read_app_settings(value);
  (void)zvn::read_media_server_config(value);
  return 0;
}
