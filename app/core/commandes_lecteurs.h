#pragma once
// The reader commands of the menu and the hand scanner's datamatrix entry:
//   924  the reader choice dialog (the CPS reader and the patient-card reader among the PC/SC
//        readers, each recorded only when it works); once confirmed, the status line asks for
//        the practitioner card to be read again on the readers now chosen;
//   925  the reader that holds a CPS card, recorded as the practitioner reader resource;
//   825  the reader that holds a patient card, recorded as the patient-card reader resource;
//   949  guard patient, then the datamatrix of a complementary-insurer card typed by the hand
//        scanner into a dialog field and handed to IDM_OB_AMC (49), the command mode restored.
//
// The automatic searches report on the status line only when they are given a window, and the
// main window's handle is 0: a command run from the menu or the main loop shows the same outcome
// itself, so that the user always learns whether a reader was found.

// Wires commands 825, 924, 925 and 949 into the dispatcher.
void CommandesLecteurs_Installer();
