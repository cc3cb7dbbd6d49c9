// The common shape of the server commands: the connect step, then one operation step, each a
// step line on the memo that ends in "OK" or "ERROR" followed by the reason.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/update_client.h"
#include "commands/command_context.h"

namespace reduzer {

// Adds "Connecting to the Server...", connects and logs in with the dealer's credentials.
// Returns the logged-in client, or null after writing the failure lines.
std::unique_ptr<TUpdateClient> ConnectStep(CommandContext& ctx);

// Adds stepText and runs body; on failure writes "ERROR" and the client's message or
// "ERROR: Failed to communicate with the Server.".
bool OperationStep(CommandContext& ctx, TUpdateClient& client, const std::string& stepText,
                   const std::function<bool(TUpdateClient&)>& body);

}  // namespace reduzer
