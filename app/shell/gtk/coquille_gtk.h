#pragma once
// The windowed shell on GTK 3 and WebKitGTK 4.1: one main window (the background picture, the
// zone view over it, the busy animation, the web view with its "interOp" script-message handler
// and its close button), the menu bar of the menu table, the key monitor, real message boxes and
// alerts. The GTK main thread owns the GLib loop: the worker thread hands every window operation
// to it (g_main_context_invoke) and, when it needs an answer, waits for it.
//
// Chosen at start-up by the program's "--fenetre" option; headless stays the default.
namespace thelvane::coquille {

// The whole windowed run: the window is built, the application started, the GLib loop run
// until the application quits (the close alert, a quit request, SIGTERM, SIGINT or SIGHUP),
// then the application is stopped. The process's exit status.
int Fenetre_Executer(int argc, char** argv);

}  // namespace thelvane::coquille
