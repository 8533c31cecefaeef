// The key-value store engine behind the settings (one JSON object per file).
#pragma once

namespace zvn {

// Writes every open store that has unsaved changes (at process exit).
void save_all_stores();

}  // namespace zvn
