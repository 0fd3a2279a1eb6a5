/*
 * Hands the command line to the application runner and returns its status.
 */
#include "TarnwickApp/Shell/TarnwickApplication.h"

int main(int argc, char* argv[]) {
    return tarnwick::runTarnwickApplication(argc, argv);
}
