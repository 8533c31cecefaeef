#include "platform/kv_store.hpp"

namespace zvn {

void save_all_stores() {}

}  // namespace zvn
