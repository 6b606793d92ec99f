#pragma once
// SCOR acknowledgements: the receiving funds answer each attachment batch with a zip archive in
// field 1 of group 30 of a return ("PK…"). The archive is extracted into the ARL directory by
// the runtime's zip reader: regular files only, no absolute, ".." or link entry, a size cap,
// and a refused archive writes nothing. It holds, for each batch:
//   E-ENTARLSCANORDO-*.xml  header: Entete|Document|Lien|Adresse (the ARL document's file name,
//                           127), Entete|Emetteur|Identite (63), Entete|Recepteur|Identite (63)
//   <Adresse>               ARL document: ARL|DiagEntete|Identification (127: "<PS number>-
//                           <run time><batch counter>"), its Diagnostic Etat (7: 'A' accepted,
//                           'R' rejected), Cause (7), Libelle (511), and per rejected dossier k
//                           a DiagDocument with Diagnostic|Etat, Mindex|Identification (NNN),
//                           Diagnostic|Cause and Diagnostic|Libelle.
// The acknowledged batch is the header "E-<first field>-ENTSCANORDO-<last field>.xml" of the
// attachment directory, from the first (15) and last (31) '-'-separated fields of the
// identification. Those fields come from the network: only letters and digits name a file (any
// other identification finds no batch), and an Adresse names a file only as a bare name.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kTailleResultatSCOR = 8192;

// The return zone's SCOR acknowledgements recorded and the pending result set. 1 when the zone
// has no field 1 of group 30 or it does not begin with "PK"; 0 otherwise.
int32_t ArlSCOR_Traiter(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
// One diagnostic (`dossier` empty for the whole batch): its result line, the `Erreur` of the
// dossier's attachments, the export line "X".
void ArlSCOR_TraiterDiagnostic(const char* dossier, const char* identification,
                               const char* etat, const char* cause, const char* libelle);
// The batch's fate: accepted, sent to the paper circuit after a second rejection, or restored
// to be sent again; a batch not found is logged in "ARL_nrap.log" and the return file renamed
// "….nrp".
void ArlSCOR_AppliquerLot(int64_t fenetre, const char* emetteur, const char* recepteur,
                          const char* identification, const char* etat);

namespace thelvane::scor {
// The header path of the acknowledged batch, "" when the identification names none.
std::string entete_acquitte(std::string_view identification);
// The last '-'-separated field of an identification (31 characters at most).
std::string dernier_champ(std::string_view identification);
// The result text in progress (lines joined by '+').
const std::string& texte_resultat_scor();
}  // namespace thelvane::scor

// Installs ArlSCOR_Traiter into the batch commands' ARL translation (the services in place kept).
void ArlSCOR_Installer();
