#pragma once

namespace tarnwick {

// What the preview's web processes read from their environment when they start: WebKit starts
// them with this process's environment. Called first thing in the process, before any thread
// starts (setting a variable while another thread reads the environment is unsafe) and before
// WebKit starts a web process. A value the user set already is kept.
void prepareWebProcessEnvironment();

} // namespace tarnwick
