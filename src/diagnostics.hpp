// Opt-in crash diagnostics.
#pragma once

#include <optional>
#include <string>

#include "app.hpp"
#include "commands.hpp"
#include "settings.hpp"

namespace zvn {

// Starts or stops the crash-report client as the stored setting asks.
void init_crash_diagnostics(const AppHandle& app);

CommandResult update_crash_diagnostics(const AppHandle& app, const AppSettings& settings);
CommandResult capture_error(const std::string& message);
CommandResult capture_exception(const AppHandle& app, const std::string& message,
                                const std::optional<std::string>& context);

}  // namespace zvn
