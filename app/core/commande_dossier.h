#pragma once
// Command 123 (IDM_GET_NUMFSE): the invoice a host program wrote for one of its patient folders.
// The parameter after its first letter (the 'G' of IDM_FSE that posts this command) is the
// folder number; the folder index "ListDoss.ind" of the invoice folder (working directory
// "FSE") gives the first invoice recorded for it, answered '%' with its 9-character identifier.
// A folder without record, or a folder number the index cannot hold, is reported as "Valeur de
// numéro de dossier incorrecte" under "Sélection de numéro de dossier".

// Wires command 123 into the dispatcher.
void CommandeDossier_Installer();
