// The editor program's start-up: plug-in initialisation (settings, film profiles, GPU), the
// services the lower libraries are handed, the readiness check with its prompts, the fonts.
// GUI thread.
#pragma once

// Hands the lower libraries what they ask of the program: the log, the device manager's host
// and build waiter, the colour profile folder and screens, the package reader, the renderer
// factory and handler of the edit manager, the previews' document, the command host, the
// processing prompts over the dialogs. Once, before initializePlugin.
void installApplicationServices();

void initializeCore();
void initializeGpu();
void initializePlugin();

void loadApplicationFonts();

// The process's end after the event loop, with its exit status; called before the window and
// the application are destroyed. A renderer step, preview or scope build whose film render
// outlasted shut-down's wait still uses them and the device objects, which their destruction
// would free under it: then the settings are saved as that destruction would save them, and the
// process ends at once without it.
int endProgram(int status);
