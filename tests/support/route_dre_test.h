#pragma once
// Test support: the DRE road's workstation, shared by the tests that bill, send, cancel and
// rectify a DRE: the company's card at the reader (group 109, its number 1234567890), the
// practitioner's code typed at each read of his card, the lots signed and their B2 files kept
// in their plain form, the mail servers on loopback and the practitioner's mailbox; the first
// invoice billed to both insurers taken through its lots, its B2 files and its send; and the
// reader of a deciphered B2 file as the receiving insurer reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_amc_test.h"
#include "route_lots_test.h"
#include "route_retours_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

namespace thelvane::test::dre {

// A python3 script reading a deciphered B2 file record by record as the receiving insurer reads
// it, its head and tail records left out: one line a record (type and complement, "5 " as "5_");
// the lot header 0A with its lot type (37); the invoice identification 1A with its number (12,
// 9) and part (29, 1); the act 4A with its complementary amount (25, 8); the closing type-6
// record with the lot's number (11, 3), followed by the signature's mark (128) in hexadecimal
// when `marque_signature`.
inline std::string script_lire_b2(bool marque_signature = false) {
  return std::string(R"(import sys
d = open(sys.argv[1], 'rb').read()
for e in [d[i:i + 128] for i in range(0, len(d), 128)][1:-1]:
    if not e[0:1].isdigit():
        continue
    t = (chr(e[0]) + chr(e[35])).replace(' ', '_')
    if t == '0A':
        t += ' ' + e[36:37].decode()
    elif t == '1A':
        t += ' ' + e[11:20].decode() + ' ' + e[28:29].decode()
    elif t == '4A':
        t += ' ' + (e[24:32].decode().strip() or '-')
    elif t[0] == '6':
        t = '6 ' + e[10:13].decode())") +
         (marque_signature ? " + ' ' + e[127:128].hex()" : "") + "\n    print(t)\n";
}

// The workstation of the company's card with its complementary part priced by the front, ready
// to form and sign its lots, the B2 files kept in their plain form, the mail settings on the
// loopback servers.
class PosteRouteDRE : public amc::PosteRouteAMC {
 protected:
  ReglagesPosteFacture reglages() const override {
    ReglagesPosteFacture r = amc::PosteRouteAMC::reglages();
    r.zone_patient_texte = amc::carte_societe("4");
    r.repertoires_en_plus = route::repertoires_retours(dossier_);
    r.parametres_en_plus += route::parametres_messagerie(serveurs_.port_smtp(), serveurs_.port_pop());
    r.profil_en_plus += "[Fichiers]\r\nGarder_B2=O\r\n[Fen\xEAtre]\r\nARL=N\r\n";
    // The holder types the card's code in the workstation's code panel at each read of his card
    // and when the first lot of a cycle is signed.
    for (int i = 0; i < 8; ++i) r.dialogues += "Saisir le code porteur|0=1234|Entree\n";
    return r;
  }

  void avant_demarrage() override {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    amc::PosteRouteAMC::avant_demarrage();
    ASSERT_FALSE(HasFatalFailure());
    amc::ecrire_conventions(dossier_, "4");
    ASSERT_NO_FATAL_FAILURE(lots::preparer_signature_lots(dossier_));
    ASSERT_NO_FATAL_FAILURE(lots::installer_certificats(dossier_));
    ASSERT_NO_FATAL_FAILURE(lots::activer_traces(dossier_));
  }

  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }

  // The application's output and the error reports it left in Interf.
  virtual std::string journaux() const {
    std::string erreurs;
    for (const auto& e : std::filesystem::directory_iterator(chemin("Interf")))
      if (e.path().filename().string().rfind("Erreur", 0) == 0)
        erreurs += e.path().string() + ":\n" + contenu_ou_vide(e.path().string());
    return contenu_ou_vide(chemin("sortie.txt")) + "\n--- erreurs\n" + erreurs;
  }

  // The practitioner's mailbox under the identifier the mail road names him by: [PS] ADELI as
  // the card's read left it, else "0" and his billing identifier.
  void ecrire_boite_du_praticien() const {
    const std::string ini = chemin("ThelvaneOSX.ini");
    std::string identifiant = lots::cle_profil(ini, "PS", "ADELI");
    if (identifiant == "-" || identifiant.empty()) identifiant = "0" + lots::cle_profil(ini, "PS", "Identifiant");
    route::ecrire_boite_praticien(dossier_, identifiant);
  }

  // Both cards read, the invoice 000000001 billed from `actes` to both insurers, formed, put in
  // its lots, filed in its B2 files and sent.
  void envoyer_premiere_facture(ClientBoucleLocale& hote, const std::string& actes) {
    const std::string fin = "\r\n.\r\n";
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u) << journaux();
    ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u) << journaux();
    deposer_actes(actes);
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + fin) << journaux();
    ASSERT_NO_FATAL_FAILURE(lots::attendre(dossier_, "64", 1));
    ASSERT_EQ(hote.demander("EXEC://L").rfind("OK/L", 0), 0u) << journaux();
    ASSERT_EQ(hote.demander("EXEC://F").rfind("OK/F", 0), 0u) << journaux();
    ecrire_boite_du_praticien();
    ASSERT_EQ(route::teletransmettre(hote, '2').rfind("OK/2", 0), 0u) << journaux();
  }

  DossierTemporaire dossier_serveurs_;
  ServeursCourrier serveurs_{dossier_serveurs_.chemin(), route::kBoite, route::kMotDePasseBoite};
};

// The same workstation reached from the menu, where the conventions list is shown and the
// company's amount the act flux proposes is confirmed.
class PosteRouteDREMenu : public PosteRouteDRE {
 protected:
  ReglagesPosteFacture reglages() const override {
    ReglagesPosteFacture r = PosteRouteDRE::reglages();
    // The practitioner keeps the convention the list offers...
    r.dialogues += "S\u00e9lection de convention|Entree\n";
    // ... and confirms the company's amount the act flux proposes.
    r.dialogues += "D\u00e9finition initiale des montants AMC|Entree\n";
    r.dialogues += "Modifications \u00e9ventuelles de tarif. AMC|Entree\n";
    return r;
  }
};

}  // namespace thelvane::test::dre
