// The program: the main window between the material library service and the renderer.
#include "host/Tavrel_main.h"

int main(int argc, char** argv) {
    ui::TApplication application(argc, argv);
    ui::Application->Initialize();
    ui::Application->CreateForm(MainForm);
    ui::Application->Run();
    // The window and its controls go first, then the services, last started first.
    ui::Application->DestroyForms();
    RunExitSteps();
    return 0;
}
