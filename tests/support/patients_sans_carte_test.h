#pragma once
// Patients without a card for the end-to-end tests that print: an application folder in mode G
// (a patient flux in the interface folder defines the patient), with the invoice, lot and B2
// folders of every state, its TCP server on a port, the day fixed at 15/06/26 and the three lot
// summaries on; a patient written as OB.par; the file name a print for him gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace thelvane::test {

// The tables the definition of a patient from a host flux reads, in the folder's "Tables": the
// qualities (the insured person and an ascendant), the general scheme and its fund.
inline void ecrire_tables_patient_sans_carte(const DossierApplication& dossier) {
  auto table = [&](const char* nom, const std::string& lignes) {
    ecrire_fichier(dossier.chemin(std::string("Tables/") + nom + ".tab"),
                   std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  };
  table("Qualite", "00,Assur\xE9\r\n01,Ascendant\r\nAssur\xE9,00\r\nAscendant,01\r\n");
  table("Regimes", "01,Regime general\r\nRegime general,01\r\n");
  ecrire_fichier(dossier.chemin("Tables/An3_421.tab"), "01+xxx+Tous+CPAM+xxx\r");
}

// A patient flux as the host drops it in OB.par: MARTIN PAUL, born 01/06/1975, an ascendant of
// DUPONT JEAN (1750569123456, key 46), general scheme, fund 751 centre 123.
inline const std::string kFluxPatientSansCarte =
    "[Beneficiaire]\r\nNom=MARTIN\r\nPrenom=PAUL\r\nDate_de_naissance=01/06/1975\r\n"
    "Rang_gemellaire=1\r\nQualite=Ascendant\r\n[Assure]\r\nNom=DUPONT\r\nPrenom=JEAN\r\n"
    "Date_de_naissance=01/01/1950\r\nNumero=1750569123456\r\nCle=46\r\n"
    "[Medico_administratif]\r\nCode_regime=01\r\nCaisse_gestionnaire=751\r\n"
    "Centre_gestionnaire=123\r\n";

// The folder (made with "Tables", "ARL", "Impressions" and "Interf") ready: its profile, the
// tables the patient definition reads, the folders of every state of the batch road.
inline void preparer_impressions_sans_carte(const DossierApplication& dossier, int port) {
  namespace fs = std::filesystem;
  fs::copy(dossier_fixtures() + "/dossiers_factures/etats", dossier.chemin(""),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  dossier.profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
      "Serveur_port=" + std::to_string(port) + "\r\nDate_du_jour=15/06/26\r\n"
      "Bordereaux_Lots=O\r\nBordereaux_Lots_d\xE9grad\xE9s=O\r\nBordereaux_Ordonnances=O\r\n"
      "[R\xE9pertoires]\r\nFSE=" + dossier.chemin("FSE") + "\r\nLots=" + dossier.chemin("Lots") +
      "\r\nFichiers=" + dossier.chemin("B2") + "\r\nARL=" + dossier.chemin("ARL") +
      "\r\nImpressions=" + dossier.chemin("Impressions") + "\r\nInterface=" +
      dossier.chemin("Interf") + "\r\n[FSE]\r\nType=G\r\n"
      "[PS]\r\nIdentifiant=12345678\r\n[Terminal]\r\nAnalyse=O\r\n");
  ecrire_tables_patient_sans_carte(dossier);
}

// The patient (birth date "JJ/MM/AAAA"): an ascendant of the insured person, who carries the
// number and its key.
inline void ecrire_patient_sans_carte(const DossierApplication& dossier, const std::string& nom,
                                      const std::string& prenom, const std::string& naissance,
                                      const std::string& numero, const std::string& cle) {
  ecrire_fichier(dossier.chemin("Interf/OB.par"),
                 "[Beneficiaire]\r\nNom=" + nom + "\r\nPrenom=" + prenom +
                     "\r\nDate_de_naissance=" + naissance +
                     "\r\nRang_gemellaire=1\r\nQualite=Ascendant\r\n[Assure]\r\nNom=DUPONT\r\n"
                     "Prenom=JEAN\r\nDate_de_naissance=01/01/1950\r\nNumero=" + numero +
                     "\r\nCle=" + cle + "\r\n[Medico_administratif]\r\nCode_regime=01\r\n"
                     "Caisse_gestionnaire=751\r\nCentre_gestionnaire=123\r\n");
}

// The patient written as OB.par, then defined by the host's "EXEC://VM": a success when the
// answer names him.
inline ::testing::AssertionResult definir_patient_par_hote(
    const DossierApplication& dossier, ClientBoucleLocale& hote, const std::string& nom,
    const std::string& prenom, const std::string& naissance, const std::string& numero,
    const std::string& cle) {
  ecrire_patient_sans_carte(dossier, nom, prenom, naissance, numero, cle);
  const std::string reponse = hote.demander("EXEC://VM");
  if (reponse.rfind("OK/V" + nom + "/" + prenom + "/", 0) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "EXEC://VM for " << nom << ": " << reponse;
}

// The PDF files of the prints folder, by name.
inline std::vector<std::string> impressions_pdf(const DossierApplication& dossier) {
  std::vector<std::string> pdf;
  for (const auto& e : std::filesystem::directory_iterator(dossier.chemin("Impressions")))
    if (e.path().extension() == ".pdf") pdf.push_back(e.path().filename().string());
  std::sort(pdf.begin(), pdf.end());
  return pdf;
}

// The name of a lot summary's print for that patient on the folder's day.
inline std::string impression_du_patient(const std::string& nom, const std::string& prenom,
                                         std::string naissance, const std::string& numero) {
  naissance[2] = naissance[5] = ' ';
  return "Tab_" + nom + "_" + prenom + "_" + naissance + "_" + numero + "_15 06 26.pdf";
}

}  // namespace thelvane::test
