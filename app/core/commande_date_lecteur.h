#pragma once
// IDM_DATE_LECT (89): the patient-card reader's date. From the menu it sets the reader to today
// (or to the forced day) and shows "Mise à jour date lecteur effectuée"; a host program (reaching
// it directly or through the configuration command's letter 'D') asks for the reader's date with
// "?" or gives the date to set as "AAAAMMJJHHMM", and is answered 'D' with the reader's date or
// the date set.

// Wires command 89 into the dispatcher.
void DateLecteur_Installer();
