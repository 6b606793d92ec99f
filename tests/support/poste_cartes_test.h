#pragma once
// Test support: the card workstation the end-to-end tests start the application on. Both cards
// come from the card management's recorded cases of the Simulateur folder (case 3 for the CPS
// card, case 1 for the patient card), the CPS card's token sits behind the PKCS#11 module
// stand-in, and the card-signature library's double stands where the system keeps libpelv.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace thelvane::test {

// The recorded CPS card of case 3: Dr JEAN DUPONT, ADELI 00012345678, one situation (billing
// number 75112345, speciality 01).
inline void ecrire_cas_carte_ps(const DossierApplication& dossier) {
  Octets ps;
  groupe(ps, 1, {"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"});
  groupe(ps, 2, {"\x01", "0", "", "31", "4", "", "0", "", "75112345", "2", "", "", "1", "01", "24",
                 "01", "0", "0", "0", "1", "1"});
  ecrire_fichier(dossier.chemin("Simulateur/CPS003.sim"),
                 std::string(reinterpret_cast<const char*>(ps.data()), ps.size()));
}

// The recorded patient card of case 1, from a card zone of fixtures/cartes.
inline void ecrire_cas_carte_patient(const DossierApplication& dossier,
                                     const std::string& zone = "trois_beneficiaires.zone") {
  const Octets carte = zone_carte(zone);
  ecrire_fichier(dossier.chemin("Simulateur/OBD001.sim"),
                 std::string(reinterpret_cast<const char*>(carte.data()), carte.size()));
}

// A table file of the Tables folder with its header and end marker around the lines.
inline void ecrire_table(const DossierApplication& dossier, const std::string& nom,
                         const std::string& lignes) {
  ecrire_fichier(dossier.chemin("Tables/" + nom + ".tab"),
                 nom + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
}

// The tables a patient read of that card looks its codes up in: qualities, schemes, funds.
inline void ecrire_tables_patient(const DossierApplication& dossier) {
  ecrire_table(dossier, "Qualite", "00,Assur\xE9\r\n06,Enfant\r\nAssur\xE9,00\r\nEnfant,06\r\n");
  ecrire_table(dossier, "Regimes", "01,Regime general\r\nRegime general,01\r\n");
  ecrire_fichier(dossier.chemin("Tables/An3_421.tab"), "01+xxx+Tous+CPAM+xxx\r");
}

// The headless responder's answer to the beneficiary chooser of the recorded patient card (its
// native table: MARTIN PAUL, MARTIN JULIE, DURAND Zoé-Léa, rows from 0): the third
// beneficiary, DURAND Zoé-Léa, a child born 29/02/2012 of birth rank 2, selected and confirmed
// with Return.
inline std::string choix_troisieme_beneficiaire() {
  return "Choisir un patient dans la liste|ligne=2|Entree\n";
}

// The same chooser's answer choosing its second beneficiary, MARTIN JULIE, born 04/03/2010 of
// birth rank 1.
inline std::string choix_martin_julie() {
  return "Choisir un patient dans la liste|ligne=1|Entree\n";
}

// What an invoice of the recorded cards needs besides them in mode G: the fund table An3_421 and
// the supporting documents the host names by their code (PJustif).
inline void ecrire_tables_facture(const DossierApplication& dossier) {
  ecrire_fichier(dossier.chemin("Tables/An3_421.tab"), "01+xxx+Tous+CPAM+xxx\r");
  ecrire_fichier(dossier.chemin("Tables/PJustif.tab"),
                 "Pieces justificatives\r\nVersion: 1\r\n#DEBUT\r\n0,Carte Vitale\r\n"
                 "1,Attestation papier\r\n2,Carte europeenne\r\n4,Attestation de droits\r\n"
                 "#FIN\r\n");
}

// Starts the folder's application with the headless responder answering its dialogs by `choix`
// (five seconds each), the responder's settings gone from the environment afterwards.
inline Demarrage demarrer_avec_dialogues(const DossierApplication& dossier,
                                         const std::string& choix) {
  ::setenv("THELVANE_DIALOGUES", choix.c_str(), 1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
  Demarrage d = demarrer_application(dossier);
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");
  return d;
}

// The card-signature library's double at the system's place under `racine`.
inline void lier_pelv_essai(const std::string& racine) {
  std::filesystem::create_symlink(dossier_sortie() + "/essais/lib/pelv_essai.framework/pelv_essai",
                                  racine + "/usr/local/lib/libpelv.dylib");
}

// The CPS card's token behind the PKCS#11 module stand-in (card in reader LECT1) and the
// card-signature library's double, under the folder's "racine".
inline void installer_cartes_poste(const DossierApplication& dossier) {
  installer_module_pkcs11(dossier.chemin("racine"));
  installer_jeton_cps(dossier);
  lier_pelv_essai(dossier.chemin("racine"));
}

}  // namespace thelvane::test
