// Opt-in crash diagnostics.
#pragma once

#include <optional>
#include <string>

#include "app.hpp"
#include "settings.hpp"

namespace zvn {

inline constexpr std::string_view CRASH_ENVIRONMENT = "production";
inline constexpr std::string_view CRASH_REPORT_FOLDER = "crash-reports";

// "{package}@{version}", built on first use and the same for the whole process.
const std::string& build_release_name();

// Starts or stops the crash-report client as the stored setting asks.
void init_crash_diagnostics(const AppHandle& app);

// Settings just saved: their secrets are kept out of every later event too,
// and the ones they replace stay out as well.
void protect_saved_settings(const AppSettings& settings);

// Applies the stored flag, not the one of `settings`.
void update_crash_diagnostics(const AppHandle& app, const AppSettings& settings);
void capture_error(const std::string& message);
void capture_exception(const AppHandle& app, const std::string& message, const std::optional<std::string>& context);

}  // namespace zvn
