#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// What the preview's web processes read from their environment when they start: WebKit starts
// them with this process's environment. Called first thing in the process, before any thread
// starts (setting a variable while another thread reads the environment is unsafe) and before
// WebKit starts a web process. A value the user set already is kept.
void prepareWebProcessEnvironment();

// Why the preview's engine must not be started in this session, when it must not: its sandbox
// could not be set up and would end the whole application with it. Known once
// prepareWebProcessEnvironment() has run.
std::optional<std::string> webProcessEnvironmentProblem();

// A D-Bus address as the engine's sandbox can use it. The sandbox takes each "unix:path=" value
// of the buses it passes on (the session's accessibility bus among them) as a file name, without
// undoing the address's escapes: a path holding, say, "+" (escaped "%2b") is not found, and the
// engine ends the application. Here such paths are given unescaped, which the engine, its proxy
// and GTK read as they are; absent when a path cannot be written so (it holds ',', ';', '=' or a
// control character, which an address cannot carry unescaped), or the address is malformed.
std::optional<std::string> sandboxUsableBusAddress(std::string_view address);

} // namespace tarnwick
