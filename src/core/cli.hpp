#pragma once
// `brenlo call COMMAND [JSON-ARGS]`: one command through the router, its JSON
// answer on standard output.
#include <iosfwd>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/router.hpp"

namespace brenlo {

// Exit status of a command-line call: 0 answered, 2 usage or unknown command,
// 1 the command refused its arguments or failed.
int run_call(const CommandTable& table, AppContext& app, const std::vector<std::string>& args,
             std::ostream& out, std::ostream& err);

std::string usage_text();

} // namespace brenlo
