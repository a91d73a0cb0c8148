// Gatelist: the admission program that keeps the local group "Burner" of
// the users who may burn discs.
#include "admission/CGatelistApp.h"

int main(int argc, char** argv)
{
    CGatelistApp app;
    return app.InitInstance(argc, argv);
}
