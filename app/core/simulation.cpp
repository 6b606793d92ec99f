/*
 * Keeps the process-wide simulation numbers, virtual card choice and coefficient, and decides
 * whether an invoice takes the "MSORB" settlement. Each dialog fills the shared Dlg_ model, runs
 * it, and gets what was typed through a validation callback that parks it in the static state. The
 * case numbers stay in memory, while the card name is checked and then written to the card-system
 * profile. The settlement test reads the speciality from the invoice zone and asks replaceable
 * services for the rest. Simulation_Installer must run before commands 30 and 931 reach the
 * dialogs.
 */
#include "simulation.h"

#include <cstring>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "ressources.h"
#include "services_commande.h"
#include "services_installables.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSectionTest = "Testkob";
constexpr const char* kCleNomCarte = "Nomfichierorbile1";
constexpr const char* kCleNumeroCarte = "Numerofichierorbile";
// Size of the name buffers, terminator included, so a card name holds at most 63 characters.
constexpr std::size_t kTailleNomCarte = 64;

// `cas` holds the numbers in use; `cas_saisis` and `nom_saisi` only carry input from a validation
// callback to the dialog function that is waiting for it.
struct EtatSimulation {
  CasSimulation cas;
  double coefficient = 0.0;
  // What the dialogs' validation took before the model was cleared.
  int32_t cas_saisis[4] = {};
  char nom_saisi[kTailleNomCarte] = {};
};

// Built at the first call, so it can be reached even from another unit's static initialisation.
EtatSimulation& etat() {
  static EtatSimulation e;
  return e;
}

// The card-system configuration file (korum.ini, or the main profile's name under APIConf).
std::string profil_korum() {
  // Zeroed first, so that if no path is written the result is an empty string, which the callers
  // test before using the profile.
  char chemin[kTailleCheminApi] = {};
  Chemin_ProfilKorum(chemin, sizeof chemin);
  return chemin;
}

// Copies the four integers in field order (PS, OB, FSE, Config). With no array or fewer than four
// values it answers 0 and leaves the parked numbers alone, since the copy reads all four.
int32_t valider_cas(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                    int32_t* entiers, int32_t nombre, int32_t, double*, int32_t, int32_t,
                    int64_t*, int32_t) {
  if (entiers == nullptr || nombre < 4) return 0;
  std::memcpy(etat().cas_saisis, entiers, sizeof etat().cas_saisis);
  return 1;
}

// Parks the typed name, cut to 63 characters. A missing text is taken as an empty name and still
// answers 1, because an empty name is a valid choice: it removes the virtual card.
int32_t valider_nom(int64_t, int32_t, char** textes, int32_t nombre, int32_t, int32_t*, int32_t,
                    int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                    int32_t) {
  char* nom = etat().nom_saisi;
  nom[0] = '\0';
  if (textes != nullptr && nombre >= 1 && textes[0] != nullptr) {
    std::strncpy(nom, textes[0], kTailleNomCarte - 1);
    nom[kTailleNomCarte - 1] = '\0';
  }
  return 1;
}

// The services of the "MSORB" test, until their owners install them.
int32_t specialite_lb_repli(int32_t) {
  Service_NonDisponible("Simulation.est_specialite_lb");
  return 0;
}
int32_t lpp_types_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("Simulation.lpp_classer_types");
  return 0;
}
int32_t lpp_derogations_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("Simulation.lpp_classer_derogations");
  return 0;
}
int32_t acte_derogation_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("Simulation.contient_acte_derogation");
  return 0;
}

using thelvane::runtime::Service;

auto& famille() {
  // The functions are matched to the members by position. The last three share one signature, so
  // swapping two of them would compile and misroute the calls without a word.
  static thelvane::runtime::ServicesInstallables f{
      "Simulation",
      ServicesSimulation{specialite_lb_repli, lpp_types_repli, lpp_derogations_repli,
                         acte_derogation_repli},
      Service{"est_specialite_lb", &ServicesSimulation::est_specialite_lb},
      Service{"lpp_classer_types", &ServicesSimulation::lpp_classer_types},
      Service{"lpp_classer_derogations", &ServicesSimulation::lpp_classer_derogations},
      Service{"contient_acte_derogation", &ServicesSimulation::contient_acte_derogation}};
  return f;
}
// Builds the family while the program loads instead of at the first settlement test; the comma
// operator drops the reference and leaves `true`.
[[maybe_unused]] const bool inscrite = (famille(), true);

}  // namespace

// Gives the live state, not a copy: an assignment through it takes effect at once for all readers.
CasSimulation& Simulation_Cas() { return etat().cas; }

// A missing key reads as 0. Calling this again would replace numbers set by the dialog, which are
// not saved in the profile.
void Simulation_LireCas() {
  const char* profil = Chemin_ProfilPrincipal();
  const char* section = Ini_SectionParametres();
  CasSimulation& c = etat().cas;
  c.ps = static_cast<int32_t>(GetPrivateProfileInt(section, "Cas_PS", 0, profil));
  c.ob = static_cast<int32_t>(GetPrivateProfileInt(section, "Cas_OB", 0, profil));
  c.fse = static_cast<int32_t>(GetPrivateProfileInt(section, "Cas_FSE", 0, profil));
  c.config = static_cast<int32_t>(GetPrivateProfileInt(section, "Cas_Config", 0, profil));
}

int32_t DialogueCasSimulation(int64_t fenetre) {
  static const char* const kLibelles[4] = {"Numéro du cas PS :"_w1252.c_str(),
                                           "Numéro du cas OB :"_w1252.c_str(),
                                           "Numéro du cas FSE :"_w1252.c_str(),
                                           "Numéro du cas Config :"_w1252.c_str()};
  CasSimulation& c = etat().cas;
  // The order here ties everything together: field i shows valeurs[i], the validation returns it
  // at index i, and the final assignment puts it back in the same member.
  const int32_t valeurs[4] = {c.ps, c.ob, c.fse, c.config};
  Dlg_Effacer();
  Dlg_Taille(150, 104);
  Dlg_FenetreParente(fenetre);
  Dlg_Textes(4);
  Dlg_Entiers(4, 700);
  for (int32_t i = 0; i < 4; ++i) {
    Dlg_Texte(i, kLibelles[i]);
    Dlg_TextePosition(i, 10, 8 + 20 * i, 92, 8);
    Dlg_Entier(i, valeurs[i], 1);  // not negative
    Dlg_EntierPosition(i, 106, 6 + 20 * i, 24, 12, i + 1);
  }
  Dlg_SurValidation(valider_cas);
  // Leaving here on any answer but 1 keeps numbers parked by an earlier run of the dialog from
  // being applied.
  if (Dlg_Executer("Définir un cas de simulation"_w1252.c_str(), fenetre) != 1) return 0;
  const int32_t* s = etat().cas_saisis;
  c = CasSimulation{s[0], s[1], s[2], s[3]};
  return 1;
}

int32_t ModeTest_FichierCarteOrbile() {
  if (ModeDebugTest() == 0) return 0;
  const std::string korum = profil_korum();
  if (korum.empty()) return 0;
  // Only the name's presence counts.
  char nom[2] = {};
  // Two bytes are enough: "carte1.bin" comes back cut to "c", which already proves that a name is
  // there.
  GetPrivateProfileString(kSectionTest, kCleNomCarte, "", nom, sizeof nom, korum.c_str());
  return nom[0] != '\0' ? 1 : 0;
}

int32_t DialogueCarteVirtuelle(int64_t fenetre) {
  const std::string korum = profil_korum();
  char actuel[kTailleNomCarte] = {};
  // Without a card-system profile the field simply starts empty; the missing profile matters
  // later, when a name has to be saved.
  if (!korum.empty())
    GetPrivateProfileString(kSectionTest, kCleNomCarte, "", actuel, sizeof actuel, korum.c_str());
  Dlg_Effacer();
  Dlg_Taille(186, 44);
  Dlg_FenetreParente(fenetre);
  Dlg_Textes(1);
  Dlg_Texte(0, "Nom du fichier :");
  Dlg_TextePosition(0, 10, 8, 72, 8);
  Dlg_Saisies(1, 500);
  Dlg_Saisie(0, actuel);
  Dlg_SaisiePosition(0, 88, 6, 80, 12, 1);
  // The field may be left blank, otherwise the user could not confirm the empty name that removes
  // the card.
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SurValidation(valider_nom);
  if (Dlg_Executer("Définir une carte virtuelle"_w1252.c_str(), fenetre) != 1) return 0;
  const std::string nom = etat().nom_saisi;
  if (!nom.empty()) {
    // The card layer opens the name in its working folder: it must be a file there, never a
    // path leading elsewhere.
    char dossier[kTailleCheminApi] = {};
    LireParametreKorum("COMMUN", "RepertoireTravail", dossier, sizeof dossier);
    std::string chemin = dossier;
    // The empty test comes first because back() is undefined on an empty string. "/x/travail" and
    // "/x/travail/" both lead to "/x/travail/carte1.bin".
    if (chemin.empty() || chemin.back() != '/') chemin += '/';
    chemin += nom;
    // The name is checked before the disk is touched, so "../ailleurs.bin" is refused even when
    // that file exists. Having no profile to save in ends in the same refusal.
    if (korum.empty() || Chemin_NomSimple(nom.c_str()) == 0 ||
        FichierExiste(chemin.c_str()) == 0) {
      KOB_Err_Message(fenetre, "Carte virtuelle sélectionnée non trouvée"_w1252.c_str(),
                      "Erreur utilisateur ou d'installation", 8);
      return 0;
    }
    WritePrivateProfileString(kSectionTest, kCleNumeroCarte, "1", korum.c_str());
    WritePrivateProfileString(kSectionTest, kCleNomCarte, nom.c_str(), korum.c_str());
  } else if (!korum.empty()) {
    // A null value deletes the key, where "" would leave it present with an empty value.
    WritePrivateProfileString(kSectionTest, kCleNumeroCarte, nullptr, korum.c_str());
    WritePrivateProfileString(kSectionTest, kCleNomCarte, nullptr, korum.c_str());
  }
  // With section, key and value all null, this call flushes the cached profile, so the change is
  // in the file before 1 is answered.
  WritePrivateProfileString(nullptr, nullptr, nullptr, korum.c_str());
  return 1;
}

double DefinirCoefficient(double coefficient) {
  etat().coefficient = coefficient;
  return coefficient;
}

// Zero means "none typed" and reads as the neutral factor: after DefinirCoefficient(0) this gives
// 1.0, after 1.5 it gives 1.5.
double LireCoefficient() { return etat().coefficient == 0.0 ? 1.0 : etat().coefficient; }

int32_t Facture_ReglementMSORB(const uint8_t* zone, uint64_t longueur) {
  const ServicesSimulation& s = famille().en_place();
  // Starts at 0, which is none of the codes compared below.
  int64_t specialite = 0;
  KOB_Get_field_int(1120, 1, 6, zone, longueur, &specialite);
  const auto sp = static_cast<int32_t>(specialite);
  // The service comes last, so 37 and 38 are settled without calling it, and without a trace line
  // while the fallback is in place.
  if (sp == 37 || sp == 38 || s.est_specialite_lb(sp) != 0) return 1;
  // Both classifiers must answer exactly 1, unlike the two yes/no services, where any non-zero
  // value counts.
  if ((sp == 60 || sp == 61 || sp == 62 || sp == 66 || sp == 67) &&
      (s.lpp_classer_types(zone, longueur) == 1 || s.lpp_classer_derogations(zone, longueur) == 1))
    return 1;
  // Reached by every speciality not settled above: 60 with mixed lines still gives 1 if an act is
  // a derogation act, and so does 1.
  return s.contient_acte_derogation(zone, longueur) != 0 ? 1 : 0;
}

ServicesSimulation Simulation_DefinirServices(const ServicesSimulation& services) {
  return famille().installer(services);
}

void Simulation_Installer() {
  // The dialog's answer can be dropped: it has already replaced the numbers, or left them as they
  // were on cancel.
  Commande_DefinirGestionnaire(30, [](int64_t fenetre, CodeCommande) {
    DialogueCasSimulation(fenetre);
  });
  // The virtual card stands for the patient card: what was read of a card before no longer
  // holds, nor does the invoice built on it.
  Commande_DefinirGestionnaire(931, [](int64_t fenetre, CodeCommande) {
    DialogueCarteVirtuelle(fenetre);
    Commande_LibererZone(ZoneCartePatient);
    Commande_LibererZone(ZoneDroitsPatient);
    // The services are looked up when the command runs, so an owner installed after this wiring is
    // the one called. The member is filled even without an owner, hence no null test.
    Commande_Services().terminer_facture();
  });
}
