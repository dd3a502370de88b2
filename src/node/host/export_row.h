// ExportRow: one function of a module's exports object, the row type of
// both modules' registration tables (functions/export_table.h and
// matcher/matcher_functions.cpp): the name JavaScript sees, the name a
// failure to register it quotes, and its callback. The names are
// NUL-terminated literals, so `.data()` may be handed to Node-API as it is.
// Tested by test/js/exports.test.js and test/js/matcher_module.test.js.
#pragma once

#include <node_api.h>

#include <string_view>

namespace multifind::node {

struct ExportRow {
  std::string_view js_name;
  std::string_view internal_name;
  napi_callback callback;
};

}  // namespace multifind::node
