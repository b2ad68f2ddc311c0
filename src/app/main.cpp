/*
 * Starts the application and exits with 1 if window creation fails, otherwise with run()'s result.
 */
#include "app/QuenloApp.h"

int main(int argc, char** argv) {
    quenlo::QuenloApp app(argc, argv);
    if (!app.createWindow()) return 1;
    return app.run();
}
