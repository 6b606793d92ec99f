// Unloading the beneficiaries (307) and the invoices made on the terminal (308).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "tables_tab.h"
#include "tla_interne.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
using namespace tla;

namespace {

// Bound on the text of the result list: TLA_AfficherBeneficiaires adds pieces up to 16383
// characters, one place being kept back.
constexpr std::size_t kTailleTexte = 16384;

// Owns the zone handed back by the unload call, so that each early return of
// decharger_beneficiaires frees it. Keep it as a single local: a copy would free the same zone a
// second time.
struct ZoneSortie {
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  ~ZoneSortie() {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  }
};

// Text from the terminal that becomes a section name, key value or file name may not carry
// what would change the file's structure.
bool sur_pour_profil(const std::string& t, bool section) {
  return Ini_TexteSurUneLigne(t) && (!section || t.find_first_of("[]/") == std::string::npos);
}

// Field n of occurrence o of group g, with a missing field turned into an empty string. Use champ
// directly where absent and empty must stay distinct, as for the nature of the insurance.
std::string c(const uint8_t* z, uint64_t l, int32_t g, int32_t o, int32_t n) {
  return champ(z, l, g, o, n).value_or("");
}

// AAAAMMJJ as JJ/MM/AAAA.
std::string date_jjmmaaaa(const std::string& d) {
  // "19850312" gives "12/03/1985". A value under 8 characters is returned unchanged, which also
  // keeps substr within its range.
  if (d.size() < 8) return d;
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}

// Filled by position in beneficiaires(), so the order of the fields must follow the order of both
// initialiser lists there. Only nature is optional: its presence decides whether an insurance line
// is displayed.
struct Beneficiaire {
  std::string numero, cle, regime, caisse, centre, nom, prenom, naissance, rang, qualite;
  std::optional<std::string> nature;
  std::string droit_commun, date_droit_commun, date_maternite, date_at, numero_at;
};

// The beneficiaries of a zone, in the terminal layout (group 40) when present, else the card
// layout (groups 101, 104, 110).
std::vector<Beneficiaire> beneficiaires(const uint8_t* z, uint64_t l, bool* terminal) {
  std::vector<Beneficiaire> b;
  *terminal = KOB_Struct_exists(40, 1, z, l) != 0;
  // The first group of the layout gives the count, and its sibling groups are read at the same
  // occurrence number, from 1 to n. A sibling that is missing leaves its fields empty and does not
  // drop the beneficiary.
  const int32_t n = occurrences(z, l, *terminal ? 40 : 101);
  for (int32_t o = 1; o <= n; ++o) {
    Beneficiaire x;
    if (*terminal) {
      x = {c(z, l, 40, o, 4), c(z, l, 40, o, 5), c(z, l, 40, o, 6), c(z, l, 40, o, 7),
           c(z, l, 40, o, 8), c(z, l, 41, o, 1), c(z, l, 41, o, 3), c(z, l, 41, o, 5),
           c(z, l, 41, o, 6), c(z, l, 41, o, 7), champ(z, l, 42, o, 2), c(z, l, 42, o, 3),
           c(z, l, 42, o, 4), c(z, l, 42, o, 5), c(z, l, 42, o, 6), c(z, l, 42, o, 7)};
    } else {
      x = {c(z, l, 101, o, 8), c(z, l, 101, o, 9),   c(z, l, 101, o, 10), c(z, l, 101, o, 11),
           c(z, l, 101, o, 12), c(z, l, 104, o, 1),  c(z, l, 104, o, 3),  c(z, l, 104, o, 12),
           c(z, l, 104, o, 13), c(z, l, 104, o, 14), champ(z, l, 110, o, 2), c(z, l, 110, o, 3),
           c(z, l, 110, o, 4),  c(z, l, 110, o, 5),  c(z, l, 110, o, 6),  c(z, l, 110, o, 7)};
    }
    b.push_back(std::move(x));
  }
  return b;
}

std::string chemin_patients() {
  char chemin[1024];
  Chemin_FichierInterface("PatTLA.par", chemin, sizeof chemin);
  return chemin;
}

std::string section_beneficiaire(const std::string& numero, const std::string& cle,
                                 const std::string& naissance, const std::string& rang) {
  // Number "1234567890123", key "45", birth "19850312" and rank "1" give
  // "123456789012345_198503121". The rank keeps apart two people with the same number and birth
  // date; the cut at 63 characters takes from the end, so the rank would go first.
  return (numero + cle + "_" + naissance.substr(0, 8) + rang).substr(0, 63);
}

// Runs in a fixed order: prepare, unload, write PatTLA.par, build the display list, then erase.
// Each failure returns before the erase, so the terminal keeps its beneficiaries and the command
// can be run again.
void decharger_beneficiaires(int64_t fenetre) {
  if (!garde_carte(fenetre, std::string("Déchargement bénéficiaires du TLA"_w1252.c_str()))) return;
  EtatTLA& t = TLA_Etat;
  if (t.beneficiaires <= 0) return;
  ligne_etat(fenetre, std::string("Déchargement bénéficiaires du TLA..."_w1252.c_str()));
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  char numero[16] = {};
  // Fills the resources and the number and may alter the holder code in place. The unload and the
  // erase below both use these same values, so they must not be prepared again in between.
  const int32_t r = TLA_PreparerDechargement(TLA_CasOperations, fenetre, ressource_ps,
                                             ressource_lecteur, TLA_CodePorteurCPS, numero);
  tracer("\nDLG Décharger Beneficiaires (cas %u) = %X"_w1252.c_str(),
         static_cast<unsigned>(TLA_CasOperations), static_cast<unsigned>(r));
  if (r != 0) {
    ligne_erreur(fenetre, std::string("Erreur déchargement bénéficiaires"_w1252.c_str()));
    return;
  }
  tracer_texte("\nRessources : " + std::string(ressource_ps) + " / " + ressource_lecteur);
  tracer_texte("\nNuméro fact. PS: "_w1252.c_str() + std::string(numero));
  ZoneSortie sortie;
  const uint16_t s = Appel_KOB_DechargerBeneficiaires(ressource_ps, ressource_lecteur,
                                                      TLA_CodePorteurCPS, numero, &sortie.zone,
                                                      &sortie.taille);
  tracer("\nDecharger Beneficiaires = %X (taille = %u)", s, static_cast<unsigned>(sortie.taille));
  if (s != 0) {
    ligne_erreur(fenetre,
                 std::string("Erreur déchargement bénéficiaires, vérifiez et recommencez"_w1252.c_str()));
    KOB_Err_Code(fenetre, s);
    return;
  }
  journal(fenetre, std::string(">> Déchargement Bénéficiaires TLA achevé"_w1252.c_str()));
  ligne_etat(fenetre, std::string("Bénéficiaires déchargés"_w1252.c_str()));
  // The beneficiaries leave the terminal only once they are on the workstation's disk.
  if (sortie.zone == nullptr || sortie.taille == 0) return;
  const int32_t ecrit = TLA_EcrirePatients(fenetre, sortie.zone, sortie.taille);
  // The file comes first and the list is built only if it succeeded; either failure leaves the
  // terminal untouched.
  if (ecrit != 0 || TLA_AfficherBeneficiaires(sortie.zone, sortie.taille) != 0) {
    ligne_erreur(fenetre, std::string("Ecriture bénéficiaires impossible, vérifiez et recommencez"_w1252.c_str()));
    erreur(fenetre, std::string("Ecriture bénéficiaires impossible"_w1252.c_str()), std::string("Erreur système"_w1252.c_str()));
    return;
  }
  const std::string f = lire("Fenêtre"_w1252.c_str(), "TLA", "S", 4);
  if (!f.empty() && (f[0] == 'S' || f[0] == 's'))
    Resultat_Afficher();
  else
    Resultat_Effacer();
  ligne_etat(fenetre, std::string("Effacement bénéficiaires du TLA..."_w1252.c_str()));
  if (Appel_KOB_EffacerTLA(ressource_ps, ressource_lecteur, TLA_CodePorteurCPS, numero, "BEN") !=
      0) {
    ligne_erreur(fenetre, std::string("Erreur effacement Bénéficiaires"_w1252.c_str()));
    return;
  }
  // Reset only after a successful erase. While the count stays above zero the command still runs,
  // and TLA_EcrirePatients uses it to check that the list is complete.
  t.beneficiaires = 0;
  tracer("\nEffacer Beneficiaires = %X", 0u);
}

}  // namespace

int32_t TLA_PreparerDechargement(int32_t cas, int64_t fenetre, char* ressource_ps,
                                 char* ressource_lecteur, char* code, char* numero) {
  DefinirCasSimulation(cas);
  lire_ressource_ps(ressource_ps);
  lire_ressource_lecteur(ressource_lecteur);
  // A code starting with L or l is emptied in the caller's buffer before preparer_code_porteur
  // sees it.
  if (code[0] == 'L' || code[0] == 'l') code[0] = '\0';
  preparer_code_porteur(fenetre, code, true);
  std::string n = numero_facturation();
  if (n.empty()) n = TLA_Etat.ps_terminal;
  // Writes at most 9 characters and a terminating zero, so numero needs room for 10. The number
  // held by the terminal serves only when the workstation has none.
  std::snprintf(numero, 10, "%s", n.c_str());
  return 0;
}

// 0 when PatTLA.par is written and on disk; 1 otherwise.
int32_t TLA_EcrirePatients(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  EcrireFichierSimulation(999, "OBD", 0, zone, longueur);
  const std::string chemin = chemin_patients();
  // The previous file is dropped so that PatTLA.par holds this unload alone, without sections left
  // from earlier beneficiaries.
  std::remove(chemin.c_str());
  bool terminal = false;
  int32_t refuses = 0;
  const auto liste = beneficiaires(zone, longueur, &terminal);
  for (const Beneficiaire& b : liste) {
    const std::string section = section_beneficiaire(b.numero, b.cle, b.naissance, b.rang);
    // One refused beneficiary does not stop the others from being written, but it makes the
    // function return 1 at the end, which blocks the erase.
    if (!sur_pour_profil(section, true) || !sur_pour_profil(b.nom, false) ||
        !sur_pour_profil(b.prenom, false)) {
      tracer_texte("\nBénéficiaire refusé (caractères interdits)"_w1252.c_str());
      ++refuses;
      continue;
    }
    ecrire(section.c_str(), "Nom", b.nom.c_str(), chemin.c_str());
    ecrire(section.c_str(), std::string("Prénom"_w1252.c_str()).c_str(), b.prenom.c_str(),
           chemin.c_str());
    char qualite[64] = {};
    // The label is written only when the table lookup returns 1 with a non-empty text; otherwise
    // the key is left out and the beneficiary still counts as written.
    if (!b.qualite.empty() &&
        Table_LireCode(std::atoi(b.qualite.c_str()), 1, "Qualite", qualite, sizeof qualite) ==
            1 &&
        qualite[0] != '\0')
      ecrire(section.c_str(), std::string("Qualité"_w1252.c_str()).c_str(), qualite, chemin.c_str());
  }
  // With section, key and value all null, the profile call writes no key and flushes what is
  // pending for the file. Its result decides success below, except for an empty list, which had
  // nothing to write.
  const int fait = WritePrivateProfileString(nullptr, nullptr, nullptr, chemin.c_str());
  if (!terminal && Ini_LireOuiNon(Ini_SectionParametres(), "Enregistre_Patients", 0, profil()) == 1)
    tla_services().enregistrer_patients(fenetre, zone, longueur);
  // Every beneficiary the terminal counts must be on disk before it may forget them.
  const bool complet = refuses == 0 && static_cast<int32_t>(liste.size()) >= TLA_Etat.beneficiaires;
  // With 3 beneficiaries counted by the terminal, a list of 3 with one refused gives 1, and so
  // does a list of 2. A longer list than the count is accepted.
  return (fait != 0 || liste.empty()) && complet ? 0 : 1;
}

int32_t TLA_AfficherBeneficiaires(const uint8_t* zone, uint64_t longueur) {
  std::string texte;
  bool premiere = true;
  auto morceau = [&](const std::string& m) {
    // A piece that does not fit is left out whole, never cut; a shorter one after it may still be
    // added.
    if (texte.size() + m.size() <= kTailleTexte - 1) texte += m;
  };
  auto ligne = [&] {
    // "+" separates the lines of the text given to Resultat_Liste. None goes before the first
    // line, and the single space opening each beneficiary makes a blank line.
    if (!premiere) morceau("+");
    premiere = false;
  };
  bool terminal = false;
  for (const Beneficiaire& b : beneficiaires(zone, longueur, &terminal)) {
    ligne();
    morceau(" ");
    ligne();
    morceau("Bénéficiaire : "_w1252.c_str() + b.nom + " " + b.prenom + " né(e) le "_w1252.c_str() +
            date_jjmmaaaa(b.naissance) + " (" + b.rang + ")" + " numéro : "_w1252.c_str() +
            b.numero + " " + b.cle + " régime : "_w1252.c_str() + b.regime + " " + b.caisse +
            " " + b.centre);
    if (b.nature) {
      ligne();
      morceau("Assurance : ");
      if (*b.nature == "ML") morceau(" maladie");
      if (*b.nature == "MT") morceau(" maternité"_w1252.c_str());
      if (*b.nature == "AT") morceau(" accident du travail");
      // Tested apart from the nature, so the mention can follow any of the three kinds of
      // insurance.
      if (b.droit_commun == "O") {
        morceau(" accident de droit commun");
        morceau(" en date du " + date_jjmmaaaa(b.date_droit_commun));
      }
      if (*b.nature == "MT")
        morceau(" événement en date du "_w1252.c_str() + date_jjmmaaaa(b.date_maternite));
      if (*b.nature == "AT") {
        std::string n = b.numero_at;
        // Padded on the left to 9 digits: "1234" becomes "000001234", and an empty number becomes
        // nine zeros.
        if (n.size() < 9) n.insert(0, 9 - n.size(), '0');
        morceau(" accident en date du " + date_jjmmaaaa(b.date_at));
        morceau(" numéro d'accident : "_w1252.c_str() + n);
      }
    }
  }
  int32_t nombre = 0;
  char* liste = Resultat_Liste(texte, &nombre);
  if (liste == nullptr) {
    erreur(0, "Erreur d'allocation", "Ecrire Beneficiaires");
    return 1;
  }
  Resultat_Definir(nombre, liste, std::string("Liste des bénéficiaires TLA"_w1252.c_str()).c_str(), 0);
  return 0;
}

// End of the chain started by TLA_CommandeFactures: whatever is neither 305, 306 nor 307 goes to
// TLA_DechargerFSETLA.
void TLA_CommandeDechargement(int64_t fenetre, CodeCommande code) {
  if (code == 307) {
    decharger_beneficiaires(fenetre);
    return;
  }
  TLA_DechargerFSETLA(fenetre);
}
