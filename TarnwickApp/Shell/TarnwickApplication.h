#pragma once

namespace tarnwick {

// Starts the GTK application; argv may name a site folder to open.
int runTarnwickApplication(int argc, char* argv[]);

} // namespace tarnwick
