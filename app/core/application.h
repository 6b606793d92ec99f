#pragma once
// Start-up and shutdown of the application, headless (the main thread's side).
//
// Start-up, in order: the main profile beside the bundle ("<folder>ThelvaneOSX.ini") gets the
// process id (`Pid` of "Paramètres"); the marker files "thelvaneshow" and "thelvanehide" of the
// interface directory are created when missing; text window 0 is opened (characters recorded
// when `Analyse` of "Terminal" starts with "O"/"o"); the bridge gets the shell port's message
// box and the XML form of profile files; the teletransmission journal is installed into the
// bridge's and the dispatcher's services; the configuration load runs (directories,
// installation check, frameworks: an installation or library error is shown in an alert and
// ends the load, the application comes up all the same) and window 0 is printed to standard
// output and emptied; the dispatcher becomes the handler of posted messages and the loop's
// command runner; the page templates and the servers are installed; the services still on
// their fallback are named in one line of the analysis trace; last, the worker thread starts.
//
// Shutdown, in order: the worker thread is asked to stop and joined (the command in hand ends
// first), then TerminerApplication releases what start-up and the work built.
#include <cstdint>

// The configuration load, in order: the profile file logged; the start-up values and settings
// (configuration_demarrage.h) and the simulation cases (simulation.h); every working directory
// resolved and logged; API and APIConf chosen (the frameworks' keys written into the main
// profile when they sit in the application's "lib" folder) and logged to the trace window; the
// history cache switched (`Cache`, `Fast_lock`); the simulation directory created when the
// built-in option 54 asks for it; the installation check (unless the built-in option 42 is set);
// libpelv; kobosx (`KOB_lib`, else the billing flag alone), actrulesosx and tarifosx
// (`VOD_lib`, `ZUV_lib`, not with option 42) with their CCAM and ZUV settings; the frameworks'
// traces (`Trace<KOB|VOD|ZUV><Module|Niveau|Fichier>` of "Paramètres": <prefix>_InitTrace(file,
// "w", module, level) when the level is above 0); with option 42 and `Mode_auto_Recherche`, the
// readers searched when no CPS card is in the PS reader; the call mark cleared. 1 when
// everything wanted was loaded, 0 when the load stopped on an installation or library error
// (alert shown, nothing after it done).
int32_t Application_ChargerConfiguration(int64_t fenetre);

// The installation check: the interface, tables, FSE, Lots, B2 and ARL directories must exist
// (a trailing "#" of the per-practitioner folders ignored). "" when complete, else the message
// of the first one missing ("Programme mal installé (Interf absent)" ...), Windows-1252.
const char* Configuration_VerifierInstallation();

// The whole start-up; 1 when the worker thread runs.
int32_t Application_Demarrer();
// The whole shutdown: worker stopped and joined, then TerminerApplication. Its result.
int32_t Application_Terminer();

// Flushes the profile-file cache, ends an open and valid electronic patient-card session, releases
// the four global groups data zones (practitioner card, patient record, patient card,
// invoice), terminates the act-coding, tariff and billing frameworks after the profile-file
// cache is flushed, then the profile library; the result of INILIB_FreeLibrary. Must run once
// the worker thread has stopped.
int32_t TerminerApplication();
