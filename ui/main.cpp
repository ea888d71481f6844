/*
 * Calls two platform setup functions, then returns the application's InitInstance result.
 */
#include "platform/FileOperations.h"
#include "ui/TessarinApp.h"

int main(int argc, char** argv) {
    mollwick::RaiseOpenFileLimit();
    mollwick::EndCleanlyOnTermination();
    CTessarinApp app;
    return app.InitInstance(argc, argv);
}
