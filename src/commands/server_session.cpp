#include "commands/server_session.h"

#include "commands/memo.h"
#include "commands/typed_text.h"
#include "core/codepage.h"

namespace reduzer {
namespace {

void ReportFailure(ICommandUi& ui, const TUpdateClient& client, const char* generic) {
    ui.MemoAdd(client.ownErrorMessage().empty() ? std::string(generic) : client.ownErrorMessage());
}

}  // namespace

std::unique_ptr<TUpdateClient> ConnectStep(CommandContext& ctx) {
    const DealerCredentials credentials = ctx.credentials();
    // The front ends refuse such credentials before a command starts; nothing else may log in
    // with a look-alike of them.
    if (const std::string problem = CredentialsProblem(credentials); !problem.empty()) {
        ctx.ui.MemoAdd("ERROR: " + problem);
        return nullptr;
    }
    StepLine step(ctx.ui, "Connecting to the Server...");
    auto client = std::make_unique<TUpdateClient>(
        ctx.makeSocket(), ctx.pump, ctx.settings.keys,
        ServerEndpoint{ctx.settings.host, ctx.settings.port}, &ctx.files.log);
    if (client->ConnectToServer(ctx.stop, *Utf8ToAnsiExact(credentials.login),
                                *Utf8ToAnsiExact(credentials.password))) {
        step.Finish(true);
        return client;
    }
    step.Finish(false);
    ReportFailure(ctx.ui, *client, "ERROR: Failed to Connect to the Server.");
    return nullptr;
}

bool OperationStep(CommandContext& ctx, TUpdateClient& client, const std::string& stepText,
                   const std::function<bool(TUpdateClient&)>& body) {
    StepLine step(ctx.ui, stepText);
    if (body(client)) {
        step.Finish(true);
        return true;
    }
    step.Finish(false);
    ReportFailure(ctx.ui, client, "ERROR: Failed to communicate with the Server.");
    return false;
}

}  // namespace reduzer
